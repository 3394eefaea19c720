#!/usr/bin/env bash
# Copies the service report made by report.sh into a directory.
#   report_copy.sh DESTINATION
set -euo pipefail
[ -f report.zip ] && [ -d "$1" ] || exit 2
# The home itself as the destination: the report is there already.
[ "$1/report.zip" -ef report.zip ] && exit 0
exec cp report.zip "$1/report.zip"
