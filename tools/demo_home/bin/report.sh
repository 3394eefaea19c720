#!/usr/bin/env bash
# Collects the service report in the control's home: the message logs and
# the setup files, packed as report.zip.
# Only regular files are packed: a link (restored from an archive or planted
# on a medium) would bring its target's content into the report, and -y
# keeps zip from following one should a name become a link meanwhile.
set -euo pipefail
rm -f report.zip
files=()
for f in msg_log.txt msg_cnt.txt homelog.txt *.cfg *.job *.prm *.wcs *.tof *.ttl pathm.ini; do
  [ -f "$f" ] && [ ! -L "$f" ] && files+=("$f")
done
((${#files[@]})) || exit 2
exec zip -q -X -y report.zip "${files[@]}"
