#!/usr/bin/env bash
# Formats the floppy disk of drive a. A station without one says so.
set -euo pipefail
if [ ! -b /dev/fd0 ]; then
  echo "No floppy drive" >&2
  exit 1
fi
exec mformat -f 1440 a:
