#!/usr/bin/env bash
# Copies the service report made by report.sh into a directory.
#   report_copy.sh DESTINATION
# The report is opened before the destination is entered; the copy is then
# written under a fresh name in that folder and renamed over report.zip, by
# names relative to the folder entered: a link standing at report.zip is
# replaced, never written through, and a folder there refuses the copy.
set -euo pipefail
[ -f report.zip ] && [ ! -L report.zip ] && [ -d "$1" ] && [ ! -L "$1" ] || exit 2
exec 3<report.zip
cd -P -- "$1"
# The home itself as the destination: the report is there already.
[ report.zip -ef /dev/fd/3 ] && exit 0
tmp=$(mktemp ./.report.XXXXXX)
trap 'rm -f -- "$tmp"' EXIT
cat <&3 >"$tmp"
chmod 644 "$tmp"
mv -f -T -- "$tmp" report.zip
