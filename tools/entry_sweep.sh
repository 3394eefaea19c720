#!/bin/sh
# A larger sweep of the entry property than the test suite runs: random key
# sequences for every kind of entry, typed at once in one control and paced
# in another, over the seeds first..last (each about 45 s under the
# sanitizers), `jobs` at a time. A failing seed prints its checks; rerun it
# alone with ZPH_ENTRY_SEED=<seed> ZPH_KEEP_SHOTS=1 to keep the two homes'
# screen shots (row<n>.png after the keys, row<n>_left.png after leaving).
#
#   tools/entry_sweep.sh [build dir] [first seed] [last seed] [jobs]
set -u
build=${1:-build/test}
first=${2:-4}
last=${3:-40}
jobs=${4:-2}
tests="$build/zph10/zph10m_scenario_tests"
[ -x "$tests" ] || { echo "no $tests: build zph10m_scenario_tests first" >&2; exit 2; }
dir=$(mktemp -d)
one() {
    if ZPH_ENTRY_SEED=$1 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
        "$tests" --gtest_filter='EntryPropertyScenarioTest.RandomKeysSeed1' >"$dir/$1.log" 2>&1; then
        echo "seed $1: holds"
    else
        echo "seed $1: broken"
        grep -E 'trace:|^\.\./.*: [a-zA-Z]|Which is|is no text|differ' -A1 "$dir/$1.log" | grep -v '^--$' | sed 's/^/  /'
    fi
}
seed=$first
while [ "$seed" -le "$last" ]; do
    running=0
    while [ "$running" -lt "$jobs" ] && [ "$seed" -le "$last" ]; do
        one "$seed" &
        seed=$((seed + 1))
        running=$((running + 1))
    done
    wait
done | tee "$dir/summary.txt"
broken=$(grep -c broken "$dir/summary.txt")
rm -rf "$dir"
[ "$broken" -eq 0 ]
