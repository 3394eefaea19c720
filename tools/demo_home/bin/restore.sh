#!/usr/bin/env bash
# Unpacks a zip archive made by backup.sh into a directory.
#   restore.sh ARCHIVE DESTINATION [REFUSED]
# Only plain files and directories with plain names are restored. Every other
# entry (links, devices, names that are absolute, climb out with "..", hold a
# backslash or a control character, or occur twice, and files whose folder in
# the destination is a link or that would replace a folder) is left out and
# named in REFUSED, one a line as the archive listing shows it; the exit
# status is then 4. A broken archive restores nothing and exits with unzip's
# status.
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

# The listing shows a control character as "^X"; a name holding a line end
# as it is would set the two lists apart: the archive is refused then.
listing=$(zipinfo -1 "$archive") || exit $?
types=$(zipinfo -s "$archive" '*' | cut -c1) || exit 2
names=()
modes=()
[ -z "$listing" ] || mapfile -t names <<<"$listing"
[ -z "$types" ] || mapfile -t modes <<<"$types"
((${#names[@]} == ${#modes[@]})) || exit 2

# Two entries of one name cannot both be restored: both are refused.
declare -A seen=()
for name in "${names[@]}"; do
  seen[=$name]=$((${seen[=$name]:-0} + 1))
done

# True for a name that may be restored as it is shown.
plain_name() {
  local name=$1
  [ -n "$name" ] || return 1
  case "$name" in /* | *\\* | *[[:cntrl:]]*) return 1 ;; esac
  case "/$name/" in */../*) return 1 ;; esac
}

wanted=()
patterns=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  # "?" is an entry without a type (some packers write none): a plain file.
  case "${modes[$i]}" in -|d|\?) ;; *) continue ;; esac
  plain_name "$name" || continue
  ((${seen[=$name]} == 1)) || continue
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

mkdir -p -- "$dest"
stage=$(mktemp -d "$dest/.restore.XXXXXX")
trap 'rm -rf -- "$stage"' EXIT

if ((${#patterns[@]})); then
  # 1: warnings (an entry it could not write is not there and is refused),
  # 11: a pattern that matched nothing (the same).
  status=0
  unzip -qq -o "$archive" "${patterns[@]}" -d "$stage" >/dev/null 2>&1 || status=$?
  case $status in 0|1|11) ;; *) exit "$status" ;; esac
fi

# True when DIR/REL is a real directory (no link on the way from DIR); with
# a third argument the missing ones are made.
real_dirs() {
  local at=$1 rel=$2 make=${3:-} part
  local -a parts
  IFS=/ read -r -a parts <<<"$rel"
  for part in "${parts[@]}"; do
    [ -n "$part" ] && [ "$part" != . ] || continue
    at=$at/$part
    if [ -n "$make" ] && [ ! -e "$at" ] && [ ! -L "$at" ]; then
      mkdir -- "$at" || return 1
    fi
    [ -d "$at" ] && [ ! -L "$at" ] || return 1
  done
}

declare -A restored=()
for i in "${wanted[@]}"; do
  name=${names[$i]}
  rel=${name%/}
  folder=
  case "$rel" in */*) folder=${rel%/*} ;; esac
  if [ "${modes[$i]}" = d ] || [ "$name" != "$rel" ]; then
    real_dirs "$stage" "$rel" && real_dirs "$dest" "$rel" make && restored[$i]=1
    continue
  fi
  src=$stage/$rel
  real_dirs "$stage" "$folder" && [ -f "$src" ] && [ ! -L "$src" ] || continue
  real_dirs "$dest" "$folder" make || continue
  # -T: a link or a folder at the name is never followed; a link there is
  # replaced, a folder refuses the file.
  mv -f -T -- "$src" "$dest/$rel" 2>/dev/null && restored[$i]=1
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
