#!/usr/bin/env bash
# Sets up and starts the mill control on the simulated machine.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup_deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZPH_TESTS=OFF -DZPH_BENCH=OFF >/dev/null
cmake --build build/demo -j"$(nproc)"
if [ ! -x build/demo/zph10/zph10m ]; then
  echo "The control program zph10m is not built yet: its start-up and main menu are still to come."
  echo "What exists so far is exercised by ./test.sh."
  exit 0
fi
