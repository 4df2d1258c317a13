#!/usr/bin/env bash
# Renders the README's pictures of the window from a fixture home folder: the
# dashboard after a scan, the dry-run results with a protected file, the
# cleanup confirmation and the feedback sheet.
#
#   ./scripts/screenshots.sh [output folder]     (default: docs/screenshots)
#
# The window is drawn on a private Xvfb X server (Qt's xcb platform, as on a
# desktop); only where Xvfb is not installed on Qt's offscreen platform.
# QT_SCALE_FACTOR=2 renders the pictures at twice the size, as on a HiDPI
# screen.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/screenshots}
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target window_screenshots dustlark_bundle

render=(env LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 build/release/app/screenshots/window_screenshots "$output")

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "Xvfb or xdotool is not installed: rendering on the offscreen platform." >&2
  QT_QPA_PLATFORM=offscreen "${render[@]}"
  exit
fi

# On an Xvfb server of its own, which ends with the rendering; its uncommon
# screen size confirms that the display answers as that server.
QT_QPA_PLATFORM=xcb python3 tests/support/private_x_server.py 2564x2052 "${render[@]}"
