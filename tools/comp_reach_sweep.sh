#!/bin/sh
# A larger sweep of the compensation rule on random outlines than the test
# suite runs: the property tests of executive_tests (the outlines at one
# depth, and written at several) over several seeds, each with many cases.
# A failing case prints its seed and number; rerun it alone with
# COMP_REACH_SEED=<seed> (COMP_LAYERS_SEED=<seed> at several depths)
# COMP_REACH_ONLY=<number + 1>, and COMP_REACH_MOVES=1 to list the moves
# carried out. It then runs every family of fixed programs, the helix
# pockets entered at depth at every facet and turn count.
#
#   tools/comp_reach_sweep.sh [build dir] [seeds] [cases per seed] [first seed]
set -u
build=${1:-build/test}
seeds=${2:-20}
cases=${3:-1000}
first=${4:-1}
tests="$build/zph10/executive/executive_tests"
[ -x "$tests" ] || { echo "no $tests: build executive_tests first" >&2; exit 2; }
failed=0
seed=$first
while [ "$seed" -lt $((first + seeds)) ]; do
    if COMP_REACH_SEED=$seed COMP_REACH_CASES=$cases COMP_LAYERS_SEED=$seed COMP_LAYERS_CASES=$cases \
        COMP_REACH_MAX_BROKEN=$cases QT_QPA_PLATFORM=offscreen "$tests" \
        --gtest_filter='CompReachRule.RandomOutlines*:CompLayeredRuns.RandomOutlines*' --gtest_brief=1 \
        >"/tmp/comp_reach_sweep_$$.log" 2>&1; then
        echo "seed $seed: $cases cases hold"
    else
        failed=$((failed + 1))
        echo "seed $seed: broken"
        grep -E 'seed [0-9]+ case [0-9]+' "/tmp/comp_reach_sweep_$$.log" | sed 's/^.*: seed/  seed/' | sort -u
    fi
    seed=$((seed + 1))
done
# Every family of fixed programs, the helix pockets entered at depth at
# every facet count (4 to 360) and turn count (one to five), at a vertex
# and mid-side.
if COMP_FAMILIES_ALL=1 QT_QPA_PLATFORM=offscreen "$tests" \
    --gtest_filter='CompRunFamilies.*:CompLayeredMeasure.*' --gtest_brief=1 \
    >"/tmp/comp_reach_sweep_$$.log" 2>&1; then
    echo "the families hold"
else
    failed=$((failed + 1))
    echo "the families: broken"
    grep -E '^\[  FAILED  \]|at P99 [0-9]+$' "/tmp/comp_reach_sweep_$$.log" | sort -u | head -20
fi
rm -f "/tmp/comp_reach_sweep_$$.log"
echo "$failed of $seeds seeds (and the families) broken"
[ "$failed" -eq 0 ]
