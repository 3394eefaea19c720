#!/usr/bin/env bash
# Sets up what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs all tests with CTest.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup_deps.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZPH_SANITIZE=ON >/dev/null
cmake --build build/test -j"$jobs"
# CTest starts the tests it knows to be long first, but learns their lengths
# only from an earlier run in this build tree: a clean clone would start the
# end-to-end scenarios last and end on a long tail. The costs of a full run
# (tools/ctest_costs.txt, refreshed from build/test/Testing/Temporary after
# one) seed a tree that has none; a tree with its own keeps them.
costs=build/test/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp tools/ctest_costs.txt "$costs"
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
ctest --test-dir build/test --output-on-failure -j"$jobs" "$@"
