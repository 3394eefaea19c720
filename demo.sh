#!/usr/bin/env bash
# Sets up and starts the mill control on the simulated machine.
set -euo pipefail
cd "$(dirname "$0")"
# xvfb and xauth give xvfb-run to machines without a display.
tools/setup_deps.sh xvfb xauth
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZPH_TESTS=OFF -DZPH_BENCH=OFF >/dev/null
cmake --build build/demo -j"$(nproc)"
root="$PWD/build/demo/home"
home=$(tools/demo_home/make_demo_home.sh build/demo "$root")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display: the control needs an X display. Run it as:"
  echo "  xvfb-run -s '-screen 0 1024x768x24' ./demo.sh"
  echo "or start it by hand from $home:"
  echo "  cd '$home' && ZPH10_ROOT='$root' $PWD/build/demo/zph10/zph10m"
  exit 1
fi
echo "Starting the mill control in $home (F10 opens the exit menu, F9 there leaves)."
cd "$home"
export ZPH10_ROOT="$root"
set +e
"$OLDPWD/build/demo/zph10/zph10m" "$@"
code=$?
echo "zph10m ended with exit code $code"
[ "$code" = 66 ] && exit 0 || exit "$code"
