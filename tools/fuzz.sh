#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang and libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, then
#   tools/fuzz.sh [SECONDS]   fuzzes each target for SECONDS (default 60),
#                             starting from fuzz/corpus/<target>/; a crash
#                             is saved there as crash-<hash>, a regression
#                             input from then on; inputs that found new
#                             paths go to build/fuzz/new/<target>/;
#   tools/fuzz.sh --replay    runs every corpus file once (no fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=fuzz
seconds=60
case "${1:-}" in
  --replay) mode=replay ;;
  "") ;;
  *) seconds=$1 ;;
esac
# clang 16 is the first of Debian 12 whose C++20 library support builds the
# tree (std::source_location); libclang-rt-16-dev holds libFuzzer.
tools/setup_deps.sh clang-16 libclang-rt-16-dev
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZPH_FUZZ=ON \
  -DZPH_TESTS=OFF -DZPH_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_all
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
status=0
while read -r target; do
  [ -n "$target" ] || continue
  # Absolute paths: the targets change their working directory.
  corpus=$PWD/fuzz/corpus/$target
  program=build/fuzz/fuzz/${target}_fuzz
  if [ "$mode" = replay ]; then
    if ! "$program" -runs=0 "$corpus" >build/fuzz/$target.log 2>&1; then
      echo "$target: FAILED (build/fuzz/$target.log)"
      status=1
    else
      echo "$target: $(ls "$corpus" | wc -l) inputs replayed"
    fi
    continue
  fi
  mkdir -p build/fuzz/new/$target
  if ! "$program" "$PWD/build/fuzz/new/$target" "$corpus" -max_total_time="$seconds" \
      -artifact_prefix="$corpus/crash-" -print_final_stats=1 >build/fuzz/$target.log 2>&1; then
    echo "$target: CRASH, input kept in $corpus (log: build/fuzz/$target.log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' build/fuzz/$target.log | grep -o '[0-9]*$' || echo 0)
  echo "$target: $runs executions in ${seconds}s"
done <build/fuzz/fuzz_targets.txt
exit $status
