#!/usr/bin/env bash
# The threads' checks: a clang build in which touching a pool's shared state without its lock is
# an error (-Wthread-safety), run under ThreadSanitizer for the tests of the pool and of the two
# things that use it, the scan and the open.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/threads
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMP3SHELF_GUI=OFF -DMP3SHELF_THREAD_SAFETY=ON \
  -DMP3SHELF_TSAN=ON >/dev/null
cmake --build "$dir" --target platform_test scan_test indexdb_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for t in platform/platform_test scan/scan_test indexdb/indexdb_test; do
  # The cost tests measure memory, which the sanitizer multiplies.
  "$dir/tests/$t" --gtest_brief=1 --gtest_filter=-CraftedCostTest.*
done
