#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests three times, one
# CMake preset each (CMakePresets.json): a normal build of everything, every
# test again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# core and agent tests (the folder walkers start threads) under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
for preset in dev asan-ubsan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
