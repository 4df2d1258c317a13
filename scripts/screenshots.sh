#!/usr/bin/env bash
# Renders the README's pictures of the window (docs/screenshots/) offscreen
# from a fixture home folder: the dashboard after a scan, the dry-run results
# with a protected file, and the feedback sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target window_screenshots dustlark_bundle
QT_QPA_PLATFORM=offscreen LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 \
  build/release/app/screenshots/window_screenshots docs/screenshots
