#!/usr/bin/env bash
# Packs files into a zip archive for the control's backup.
#   backup.sh STAGE
# STAGE is the private folder the control made for this run, outside every
# drive: the control copied the files to pack into STAGE/files and named
# them in STAGE/list, one a line. The archive is left as STAGE/archive.zip,
# which the control copies to its destination; the script works in the
# stage alone.
set -euo pipefail
[ $# -ge 1 ] && [ -d "$1/files" ] && [ -f "$1/list" ] || exit 2
stage=${1%/}
names=()
while IFS= read -r name; do
  # "./" keeps a name that starts with a dash a name.
  [ -n "$name" ] && names+=("./$name")
done <"$stage/list"
((${#names[@]})) || exit 3
cd -- "$stage/files"
# -y: a link is packed as the link it is, never as what it points at.
zip -q -X -y -nw ../archive.zip "${names[@]}"
chmod 644 ../archive.zip
