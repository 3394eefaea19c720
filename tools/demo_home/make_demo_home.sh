#!/usr/bin/env bash
# Assembles a home directory for the mill control on the simulated machine.
#   make_demo_home.sh BUILD_DIR ROOT
# The home is ROOT/c/zph10 (drive c: of the drive root ROOT, so the control
# sees it as c:\zph10\). Run the control there with ZPH10_ROOT=ROOT.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
root=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
home="$root/c/zph10"
mkdir -p "$home/ncfiles" "$home/bmps" "$home/bin"

cp "$src/data/language.msg" "$home/language.msg"
cp "$src/data/firmware/zph9.hex" "$home/zph9.hex"
cp "$src/data/plc/zph10.src" "$src/data/plc/pc.src" "$home/"

cd "$home"
# The configuration file: written by the converter when it is built.
# The converter writes the mill set when zph10m.cfg is there already (else
# the lathe set), so an empty one marks the home as the mill's.
if [ -x "$build/setupconv/ZPH10CONV" ] && [ ! -s zph10m.cfg ]; then
  : > zph10m.cfg
  "$build/setupconv/ZPH10CONV" -cc >/dev/null
fi
# PLC programs: the plain one in the home, the extended one by its absolute
# lower-case path from inside the home.
"$build/plctools/LADCOMP" zph10.src >/dev/null
lower_home=$(printf '%s' "$home" | tr 'A-Z' 'a-z')
if [ "$lower_home" = "$home" ]; then
  "$build/plctools/ZLADCOMP" "$lower_home/pc.src" >/dev/null
else
  # The compiler wants a lower-case path: compile in a lower-case copy.
  tmp=$(mktemp -d /tmp/zph10home.XXXXXX)
  cp pc.src "$tmp/"
  (cd "$tmp" && "$build/plctools/ZLADCOMP" "$tmp/pc.src" >/dev/null)
  cp "$tmp"/* . 2>/dev/null || true
  rm -rf "$tmp"
fi
echo "$home"
