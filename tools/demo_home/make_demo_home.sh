#!/usr/bin/env bash
# Assembles a home directory for the mill control on the simulated machine.
#   make_demo_home.sh BUILD_DIR ROOT
# The home is ROOT/c/zph10 (drive c: of the drive root ROOT, so the control
# sees it as c:\zph10\). Run the control there with ZPH10_ROOT=ROOT. Every
# file is made by the system's own programs: the converter writes the
# configuration, the control's loaders and writers the other setup files, the
# PLC compilers the PLC programs.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
root=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
home="$root/c/zph10"
mkdir -p "$home/ncfiles" "$home/bmps" "$home/bin"
export ZPH10_ROOT="$root"

cp "$src/data/language.msg" "$home/language.msg"
cp "$src/data/firmware/zph9.hex" "$home/zph9.hex"
# The simulated machine's probe world (a block with a bore, the tool setter,
# the tools' true lengths) and the machine function M18 that initialises the
# tool changer.
[ -e "$home/sim_world.txt" ] || cp "$src/tools/demo_home/sim_world.txt" "$home/sim_world.txt"
[ -e "$home/zph10.m18" ] || cp "$src/tools/demo_home/zph10.m18" "$home/zph10.m18"
cp "$src/data/plc/zph10.src" "$src/data/plc/pc.src" "$home/"
# Sample programs; the pocket is also the default job (test.cnc). The
# drawing is for Engrave: the drawing directory is the job directory.
for f in "$src"/data/ncfiles/*.cnc "$src"/data/ncfiles/*.dxf; do
  [ -e "$home/ncfiles/$(basename "$f")" ] || cp "$f" "$home/ncfiles/"
done
[ -e "$home/ncfiles/test.cnc" ] || cp "$src/data/ncfiles/pocket.cnc" "$home/ncfiles/test.cnc"

# The editor script of F6 Edit; says on standard error which editor to
# install when the machine has none.
[ -e "$home/bin/edit.sh" ] || install -m 755 "$src/tools/demo_home/edit.sh" "$home/bin/edit.sh"
# The scripts the utility menu and the start menu run; runcnc.sh starts this
# build's control in the home.
cp "$src"/tools/demo_home/bin/*.sh "$home/bin/"
cat >"$home/bin/runcnc.sh" <<RUNCNC
#!/usr/bin/env bash
# Starts the control in its home: runcnc.sh --mill
cd "\$(dirname "\$0")/.."
export ZPH10_ROOT="$root"
exec "$build/zph10/zph10m"
RUNCNC
chmod +x "$home/bin/"*.sh
# The start menu offers the mill control when its program is installed here.
ln -sf "$build/zph10/zph10m" "$home/bin/zph10m.exe"

cd "$home"
# The converter writes the mill set when zph10m.cfg is there already (else
# the lathe set), so an empty one marks the home as the mill's.
if [ ! -s zph10m.cfg ]; then
  : > zph10m.cfg
  "$build/setupconv/ZPH10CONV" -cc >/dev/null
fi
"$build/tools/demo_home/demo_setup_files"
# The pictures of the conversational entry forms, and the conversational
# programs directory (c:\vantorix\).
"$build/tools/vtx_pictures/vtx_pictures" "$home/bmps"
mkdir -p "$root/c/vantorix"
# PLC programs: the plain one in the home, the extended one by its absolute
# path (the compiler reads a file without a directory from its own).
"$build/plctools/LADCOMP" zph10.src >/dev/null
"$build/plctools/ZLADCOMP" "$home/pc.src" >/dev/null
echo "$home"
