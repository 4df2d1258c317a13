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

render() {
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 build/release/app/screenshots/window_screenshots "$output"
}

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed: rendering on the offscreen platform." >&2
  QT_QPA_PLATFORM=offscreen render
  exit
fi

# Xvfb writes the number of the free display it chose on descriptor 3.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 2560x2048x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start." >&2; exit 1; }
  sleep 0.1
done
[[ -s $display_file ]] || { echo "Xvfb did not start." >&2; exit 1; }
env -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$display_file")" QT_QPA_PLATFORM=xcb render
