#!/usr/bin/env bash
# Key-poll gaps of an idle control: zph10m starts in a fresh demo home and
# reaches its main menu; its main thread's event-pump waits (ppoll, where a
# key wakes it at once) are traced for SECONDS, and the longest stretch the
# thread spends between two waits (busy, deaf to keys), the number of waits
# per second and their longest timeout are printed.
#   tools/key_poll_gaps.sh [BUILD_DIR] [SECONDS]   (default build/demo, 10 s)
# Needs strace.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/demo}" && pwd)
seconds=${2:-10}
command -v strace >/dev/null || { echo "strace is not installed (apt-get install strace)"; exit 1; }
work=$(mktemp -d /tmp/zph10_polls.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
home=$("$src/tools/demo_home/make_demo_home.sh" "$build" "$work/root")
cd "$home"
export ZPH10_ROOT="$work/root" QT_QPA_PLATFORM=offscreen
# Log level 5: "Stopped" in the log tells that the main menu is up.
code=0
"$build/zph10/zph10m" --setparm 140 5 >/dev/null 2>&1 || code=$?
[ "$code" = 66 ] || { echo "zph10m --setparm ended with $code"; exit 1; }
rm -f msg_log.txt
"$build/zph10/zph10m" >/dev/null 2>&1 &
pid=$!
waited=0
until grep -qs Stopped msg_log.txt || [ $waited -ge 600 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
sleep 2
# The main thread's id is the process's; -T gives each call's duration.
timeout "$seconds" strace -ttt -T -e trace=ppoll,poll -p "$pid" -o "$work/trace" 2>/dev/null || true
awk -v s="$seconds" '
  / (ppoll|poll)\(/ && /<[0-9.]+>$/ {
    start = $1
    match($0, /<[0-9.]+>$/); took = substr($0, RSTART + 1, RLENGTH - 2)
    if (last_end != "") { gap = start - last_end; if (gap > longest) longest = gap }
    if (took > longest_wait) longest_wait = took
    last_end = start + took; n++
  }
  END {
    if (n < 2) { print "no event-pump waits traced"; exit 1 }
    printf "key polls   %d waits in %d s (%.0f a second)\n", n, s, n / s
    printf "longest gap %.2f ms between two waits (busy)\n", longest * 1000
    printf "longest wait %.2f ms (a key ends it at once)\n", longest_wait * 1000
  }' "$work/trace"
