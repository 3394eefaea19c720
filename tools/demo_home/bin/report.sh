#!/usr/bin/env bash
# Collects the service report in the control's home: the message logs and
# the setup files, packed as report.zip.
set -euo pipefail
rm -f report.zip
files=()
for f in msg_log.txt msg_cnt.txt homelog.txt *.cfg *.job *.prm *.wcs *.tof *.ttl pathm.ini; do
  [ -f "$f" ] && files+=("$f")
done
((${#files[@]})) || exit 2
exec zip -q -X report.zip "${files[@]}"
