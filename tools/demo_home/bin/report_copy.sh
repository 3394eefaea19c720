#!/usr/bin/env bash
# Copies the service report made by report.sh into a directory.
#   report_copy.sh DESTINATION
set -euo pipefail
[ -f report.zip ] && [ -d "$1" ] || exit 2
exec cp report.zip "$1/report.zip"
