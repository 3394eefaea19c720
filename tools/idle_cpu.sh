#!/usr/bin/env bash
# CPU time of an idle control: zph10m starts in a fresh demo home, reaches
# its main menu and sits there; the CPU seconds it uses over 10 s are
# printed, offscreen and, when Xvfb is installed, on a virtual X display.
#   tools/idle_cpu.sh [BUILD_DIR]     (default build/demo, a release build)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/demo}" && pwd)
work=$(mktemp -d /tmp/zph10_idle.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$("$src/tools/demo_home/make_demo_home.sh" "$build" "$work/root")
cd "$home"
export ZPH10_ROOT="$work/root"
# Log level 5: "Stopped" in the log tells that the main menu is up.
code=0
QT_QPA_PLATFORM=offscreen "$build/zph10/zph10m" --setparm 140 5 >/dev/null 2>&1 || code=$?
[ "$code" = 66 ] || { echo "zph10m --setparm ended with $code"; exit 1; }

measure() { # label, then the environment of the run
  local label=$1
  shift
  rm -f msg_log.txt
  env "$@" "$build/zph10/zph10m" >/dev/null 2>&1 &
  local pid=$! waited=0
  until grep -qs Stopped msg_log.txt || [ $waited -ge 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 3
  local tck a b
  tck=$(getconf CLK_TCK)
  a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 10
  b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v a="$a" -v b="$b" -v t="$tck" -v l="$label" \
    'BEGIN { s = (b - a) / t; printf "%-10s %.2f CPU seconds over 10 s (%.1f %% of a core)\n", l, s, s * 10 }'
}

measure offscreen QT_QPA_PLATFORM=offscreen
if command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 800))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  measure Xvfb -u QT_QPA_PLATFORM DISPLAY="$display"
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
else
  echo "Xvfb          not installed (apt-get install xvfb): only the offscreen figure"
fi
