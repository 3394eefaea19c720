#!/usr/bin/env bash
# Packs files into a zip archive for the control's backup.
#   backup.sh LIST
# LIST names, one a line: the archive, the directory of the files, then the
# files to pack.
# The archive is packed under a fresh name in a private folder beside it and
# then renamed over its name: a link standing there is replaced, never
# written through, and a folder there refuses the archive.
set -euo pipefail
list=$1
{ IFS= read -r archive && IFS= read -r dir; } <"$list" || exit 2
names=()
while IFS= read -r name; do
  # "./" keeps a name that starts with a dash a name.
  [ -n "$name" ] && names+=("./$name")
done < <(tail -n +3 "$list")
((${#names[@]})) || exit 3
cd -- "$dir"
case "$archive" in */*) beside=${archive%/*} ;; *) beside=. ;; esac
work=$(mktemp -d "${beside:-/}/.backup.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# -y: a link is packed as the link it is, never as what it points at.
zip -q -X -y -nw "$work/archive.zip" "${names[@]}"
chmod 644 "$work/archive.zip"
mv -f -T -- "$work/archive.zip" "$archive"
