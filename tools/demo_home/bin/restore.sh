#!/usr/bin/env bash
# Unpacks a zip archive made by backup.sh into a directory.
#   restore.sh ARCHIVE DESTINATION [REFUSED]
# Only plain files and directories are restored. Links, devices and other
# special entries, and names that are absolute or climb out with "..", are
# left out and listed in REFUSED, one a line; the exit status is then 4.
set -euo pipefail
[ -f "$1" ] || exit 2
case "$1" in /*) ;; *) exit 2 ;; esac
archive=$1
dest=$2
refused_list=${3:-/dev/null}
mapfile -t names < <(zipinfo -1 "$archive")
mapfile -t modes < <(zipinfo -s "$archive" '*' | cut -c1)
# A name holding a line end would set the two lists apart: refuse the archive.
((${#names[@]} == ${#modes[@]})) || exit 2
refused=()
excluded=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  bad=0
  # "?" is an entry without a type (some packers write none): a plain file.
  case "${modes[$i]}" in -|d|\?) ;; *) bad=1 ;; esac
  case "$name" in /*|\\*) bad=1 ;; esac
  case "/$name/" in */../*|*\\..\\*|*/..\\*|*\\../*) bad=1 ;; esac
  if ((bad)); then
    refused+=("$name")
    # unzip reads the name as a pattern; "[" stands for itself as "[[]".
    excluded+=("${name//[/[[]}")
  fi
done
if ((${#refused[@]})); then
  printf '%s\n' "${refused[@]}" >"$refused_list"
  if ((${#refused[@]} < ${#names[@]})); then
    unzip -q -o "$archive" -d "$dest" -x "${excluded[@]}"
  fi
  exit 4
fi
exec unzip -q -o "$archive" -d "$dest"
