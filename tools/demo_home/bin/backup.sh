#!/usr/bin/env bash
# Packs files into a zip archive for the control's backup.
#   backup.sh LIST
# LIST names, one a line: the archive, the directory of the files, then the
# files to pack.
set -euo pipefail
list=$1
{ IFS= read -r archive && IFS= read -r dir; } <"$list" || exit 2
names=()
while IFS= read -r name; do
  # "./" keeps a name that starts with a dash a name.
  [ -n "$name" ] && names+=("./$name")
done < <(tail -n +3 "$list")
((${#names[@]})) || exit 3
rm -f -- "$archive"
cd -- "$dir"
# -y: a link is packed as the link it is, never as what it points at.
exec zip -q -X -y -nw "$archive" "${names[@]}"
