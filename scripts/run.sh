#!/usr/bin/env bash
# Installs what is missing, builds Dustlark and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
if [[ -x build/release/agent/DustlarkAgent ]]; then
  exec build/release/agent/DustlarkAgent --dry-run
fi
echo "Built the core library (build/release); the maintenance agent is not part of this build yet."
