#!/usr/bin/env bash
# Hands the service report made by report.sh to the control.
#   report_copy.sh STAGE
# Started in the home, where report.sh left report.zip. STAGE is the
# private folder the control made for this run, outside every drive: the
# report is left there as report.zip, and the control writes it into the
# chosen folder with its own writer. The script never sees that folder.
set -euo pipefail
[ $# -ge 1 ] && [ -d "$1" ] && [ -f report.zip ] && [ ! -L report.zip ] || exit 2
cat report.zip >"${1%/}/report.zip"
