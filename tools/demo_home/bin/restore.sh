#!/usr/bin/env bash
# Unpacks a zip archive made by backup.sh for the control's restore.
#   restore.sh STAGE ROOM PARTS
# STAGE is the private folder the control made for this run, outside every
# drive: it holds the archive as archive.zip, and the script works in it
# alone. Only plain files and directories with plain names are unpacked, into
# STAGE/files; the control then places them in the destination itself.
# Every other entry (links, devices, names that are absolute, climb out with
# "..", hold a backslash or a control character, have a part over 255 bytes,
# are longer than ROOM characters or have more than PARTS parts once placed,
# or occur twice) is refused before anything is unpacked.
# STAGE/entries gets one line per entry, in the archive's order: "+", the
# name, a tab and the name it lands at below STAGE/files for one unpacked;
# "-" and the name as the archive listing shows it for one refused. The exit
# status is 4 when any was refused, 0 when none; a broken archive unpacks
# nothing and exits with unzip's status.
set -euo pipefail
export LC_ALL=C
[ $# -ge 3 ] && [ -d "$1" ] || exit 2
stage=${1%/}
room=$2
max_parts=$3
case "$room$max_parts" in '' | *[!0-9]*) exit 2 ;; esac
archive=$stage/archive.zip
[ -f "$archive" ] || exit 2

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
  # A name the file system cannot hold, or too long or deep for the
  # destination once placed, is refused, never cut.
  local part IFS=/ slashes=${2//[!\/]/}
  ((${#2} <= room && ${#slashes} < max_parts)) || return 1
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
  plain_name "$name" "${lands[$i]}" || continue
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

mkdir -- "$stage/files"

if ((${#patterns[@]})); then
  # 1: warnings (an entry it could not write is not there and is refused),
  # 11: a pattern that matched nothing (the same).
  status=0
  if ((${#patterns[@]} == ${#names[@]})); then
    # Every entry is a plain file or folder with a plain name: the whole
    # archive is the same set, without unzip matching each name against
    # every pattern.
    unzip -qq -o "$archive" -d "$stage/files" >/dev/null 2>&1 || status=$?
  else
    unzip -qq -o "$archive" "${patterns[@]}" -d "$stage/files" >/dev/null 2>&1 || status=$?
  fi
  case $status in 0|1|11) ;; *) exit "$status" ;; esac
fi

# One line per entry, in the archive's order. An entry unzip could not
# write is not in the stage: the control finds it missing and refuses it.
# The listing passes DEL on as it is: it is shown as "^?" like the other
# control characters, so that the list holds printable names only.
declare -A unpacked=()
for i in "${wanted[@]}"; do
  unpacked[$i]=1
done
lines=()
refused=0
for i in "${!names[@]}"; do
  if [ -n "${unpacked[$i]:-}" ]; then
    lines+=("+${names[$i]}"$'\t'"${lands[$i]}")
    continue
  fi
  name=${names[$i]//$'\x7f'/^?}
  lines+=("-${name//[[:cntrl:]]/?}")
  refused=1
done
((${#lines[@]} == 0)) || printf '%s\n' "${lines[@]}" >"$stage/entries"
((refused == 0)) || exit 4
exit 0
