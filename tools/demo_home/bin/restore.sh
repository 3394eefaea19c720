#!/usr/bin/env bash
# Unpacks a zip archive made by backup.sh into a directory.
#   restore.sh ARCHIVE DESTINATION [REFUSED]
# The caller starts the script in the destination folder, which it opened
# and holds: DESTINATION must name that working folder (else exit 2), and
# everything is done relative to the working folder, never by the
# destination's name again, so a destination swapped for a link meanwhile
# carries nothing out of it.
# Only plain files and directories with plain names are restored. Every other
# entry (links, devices, names that are absolute, climb out with "..", hold a
# backslash or a control character, have a part over 255 bytes or 1,024
# bytes in all, or occur twice, and files whose folder in the destination is
# a link or that would replace a folder) is left out and named in REFUSED,
# one a line as the archive listing shows it; the exit status is then 4. A
# broken archive restores nothing and exits with unzip's status.
#
# No name filter is trusted to keep a link out: the plain entries are
# unpacked into a private new directory inside the destination, and each is
# moved into place only when it is there as a regular file or directory (not
# a link) and every folder on its way, there and in the destination, is a
# real folder.
set -euo pipefail
export LC_ALL=C
[ $# -ge 2 ] && [ -f "$1" ] || exit 2
case "$1" in /*) ;; *) exit 2 ;; esac
archive=$1
dest=${2%/}
[ -n "$dest" ] || dest=/
refused_list=${3:-/dev/null}
[ -d "$dest" ] && [ "$dest" -ef . ] || exit 2
# The destination, held: a name below /dev/fd/7 reaches it whatever is put
# at its name meanwhile.
exec 7<.

# The listing shows a control character as "^X"; a name holding a line end
# as it is would set the two lists apart: the archive is refused then.
listing=$(zipinfo -1 "$archive") || exit $?
types=$(zipinfo -s "$archive" '*' | cut -c1) || exit 2
names=()
modes=()
[ -z "$listing" ] || mapfile -t names <<<"$listing"
[ -z "$types" ] || mapfile -t modes <<<"$types"
((${#names[@]} == ${#modes[@]})) || exit 2

# The name an entry lands at: unzip drops "./" parts and doubled slashes,
# so "./ok.cnc" and "ok.cnc" are one name. Set in `landing`, without a
# subshell (an archive may hold tens of thousands of entries).
landing=
landing_name() {
  local n=/$1/
  while [[ $n == *//* ]]; do n=${n//\/\//\/}; done
  while [[ $n == */./* ]]; do n=${n//\/.\//\/}; done
  n=${n#/}
  landing=${n%/}
}

# Two entries that land at one name cannot both be restored: both are
# refused.
declare -A seen=()
lands=()
for name in "${names[@]}"; do
  landing_name "$name"
  lands+=("$landing")
  seen[=$landing]=$((${seen[=$landing]:-0} + 1))
done

# True for a name that may be restored as it is shown.
plain_name() {
  local name=$1
  [ -n "$name" ] || return 1
  case "$name" in /* | *\\* | *[[:cntrl:]]*) return 1 ;; esac
  case "/$name/" in */../*) return 1 ;; esac
  # A name the file system cannot hold is refused, never cut.
  local part IFS=/
  ((${#name} < 1024)) || return 1
  set -f
  for part in $name; do
    ((${#part} <= 255)) || { set +f; return 1; }
  done
  set +f
}

wanted=()
patterns=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  # "?" is an entry without a type (some packers write none): a plain file.
  case "${modes[$i]}" in -|d|\?) ;; *) continue ;; esac
  plain_name "$name" || continue
  ((${seen[=${lands[$i]}]} == 1)) || continue
  wanted+=("$i")
  # unzip reads each name as a pattern: its wildcards stand for themselves
  # in brackets, and a leading "-" is not an option. A name stored otherwise
  # than shown (a control character shown as "^X") matches no entry, so it
  # is not unpacked and is refused below.
  p=${name//[/[[]}
  p=${p//\*/[*]}
  p=${p//\?/[?]}
  case "$p" in -*) p="[-]${p#-}" ;; esac
  patterns+=("$p")
done

# A restore killed half-way leaves its staging folder behind: every one
# whose restore no longer runs (its process id is in the name; none in an
# older name) goes now.
for old in ./.restore.*; do
  [ -d "$old" ] && [ ! -L "$old" ] || continue
  pid=${old##*/.restore.}
  pid=${pid%%.*}
  case $pid in '' | *[!0-9]*) ;; *) ! kill -0 "$pid" 2>/dev/null || continue ;; esac
  rm -rf -- "$old"
done
stage=$(mktemp -d "./.restore.$$.XXXXXX")
trap 'rm -rf -- "$stage"' EXIT

if ((${#patterns[@]})); then
  # 1: warnings (an entry it could not write is not there and is refused),
  # 11: a pattern that matched nothing (the same).
  status=0
  if ((${#patterns[@]} == ${#names[@]})); then
    # Every entry is a plain file or folder with a plain name: the whole
    # archive is the same set, without unzip matching each name against
    # every pattern.
    unzip -qq -o "$archive" -d "$stage" >/dev/null 2>&1 || status=$?
  else
    unzip -qq -o "$archive" "${patterns[@]}" -d "$stage" >/dev/null 2>&1 || status=$?
  fi
  case $status in 0|1|11) ;; *) exit "$status" ;; esac
fi

# True when DIR/REL is a real directory (no link on the way from DIR), for
# the private stage. A folder found real once is not looked at again.
declare -A real_found=()
real_dirs() {
  local at=$1 rel=$2 part IFS=/
  [ -z "${real_found[$at/$rel]:-}" ] || return 0
  local -a parts
  set -f
  parts=($rel)
  set +f
  for part in "${parts[@]}"; do
    [ -n "$part" ] && [ "$part" != . ] || continue
    at=$at/$part
    [ -d "$at" ] && [ ! -L "$at" ] || return 1
  done
  real_found[$1/$rel]=1
}

# Enters the folder REL of the working folder part by part, making the
# missing ones; each part must be a real folder where it is entered (the
# physical path one part longer), so a folder swapped for a link on the way
# is never entered. Run in a subshell: the caller's working folder stays.
enter_real() {
  local part here IFS=/
  local -a parts
  set -f
  parts=($1)
  set +f
  for part in "${parts[@]}"; do
    [ -n "$part" ] && [ "$part" != . ] || continue
    here=$(pwd -P)
    [ -e "$part" ] || [ -L "$part" ] || mkdir -- "$part" 2>/dev/null || true
    [ -d "$part" ] && [ ! -L "$part" ] && cd -P -- "$part" || return 1
    [ "$(pwd -P)" = "${here%/}/$part" ] || return 1
  done
}

# The files of one folder move together, with one mv for up to 500, run in
# that folder once entered: a link at a file's name is replaced, never
# followed, and a folder there refuses the file. The stage is reached
# through the held destination. What is no longer in the stage was moved.
declare -A restored=()
declare -A by_folder=()
move_folder() {
  local key=$1 j
  local folder=${key#=} list=${by_folder[$key]}
  local last=${list##* }
  local -a batch=() index=()
  for j in $list; do
    batch+=("/dev/fd/7/$stage/${lands[$j]}")
    index+=("$j")
    ((${#batch[@]} < 500)) && [ "$j" != "$last" ] && continue
    (enter_real "$folder" && exec mv -f -t . -- "${batch[@]}") 2>/dev/null || true
    for j in "${index[@]}"; do
      [ -e "$stage/${lands[$j]}" ] || [ -L "$stage/${lands[$j]}" ] || restored[$j]=1
    done
    batch=()
    index=()
  done
}

for i in "${wanted[@]}"; do
  name=${names[$i]}
  rel=${lands[$i]}
  folder=
  case "$rel" in */*) folder=${rel%/*} ;; esac
  if [ "${modes[$i]}" = d ] || [ "${name%/}" != "$name" ]; then
    real_dirs "$stage" "$rel" && (enter_real "$rel") && restored[$i]=1
    continue
  fi
  src=$stage/$rel
  real_dirs "$stage" "$folder" && [ -f "$src" ] && [ ! -L "$src" ] || continue
  by_folder[=$folder]+=" $i"
done
for key in "${!by_folder[@]}"; do
  move_folder "$key"
done

# The listing passes DEL on as it is: it is shown as "^?" like the other
# control characters, so that the list holds printable names only.
refused=()
for i in "${!names[@]}"; do
  [ -z "${restored[$i]:-}" ] || continue
  name=${names[$i]//$'\x7f'/^?}
  refused+=("${name//[[:cntrl:]]/?}")
done
if ((${#refused[@]})); then
  printf '%s\n' "${refused[@]}" >"$refused_list"
  exit 4
fi
exit 0
