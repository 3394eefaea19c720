#!/usr/bin/env bash
# Unpacks a zip archive made by backup.sh into a directory.
#   restore.sh ARCHIVE DESTINATION
set -euo pipefail
[ -f "$1" ] || exit 2
case "$1" in /*) ;; *) exit 2 ;; esac
exec unzip -q -o "$1" -d "$2"
