#!/bin/sh
# A larger sweep of clean-outs posted through vtxtool than the test suite
# runs: LAYOUTS of the random layouts of toolpath_tests (rounded slots, many
# small islands along the wall, slots and passages about as wide as the
# tool, round pockets, finish tools smaller, equal and larger) from SEED,
# each in inches and in millimetres. The tool must never end on a signal,
# and must write what the control's post writes. The layouts that fail are
# listed with their numbers and settings.
#
#   tools/cleanout_vtxtool_sweep.sh [build dir] [seed] [layouts]
set -u
build=${1:-build/test}
seed=${2:-1}
layouts=${3:-200}
tests="$build/zph10/toolpath/toolpath_tests"
[ -x "$tests" ] || { echo "no $tests: build toolpath_tests and vtxtool first" >&2; exit 2; }
log="/tmp/cleanout_vtxtool_sweep_$$.log"
ZPH_CLEANOUT_SEED=$seed ZPH_CLEANOUT_SWEEP=$layouts QT_QPA_PLATFORM=offscreen "$tests" \
    --gtest_filter='CleanoutVtxtool.RandomLayouts*' --gtest_brief=1 >"$log" 2>&1
status=$?
grep -E ': layout [0-9]+:' "$log" | sed 's/^.*: layout/  layout/' | sort -u
rm -f "$log"
if [ "$status" -eq 0 ]; then echo "seed $seed: $layouts layouts posted alike"; else echo "seed $seed: broken"; fi
exit "$status"
