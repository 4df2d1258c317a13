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

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "Xvfb or xdotool is not installed: rendering on the offscreen platform." >&2
  QT_QPA_PLATFORM=offscreen render
  exit
fi

# Xvfb writes the number of the free display it chose on descriptor 3. A
# server of another user or namespace may answer on that number too (through
# its abstract socket), so the screen's uncommon size tells ours apart; a
# server that lost is kept running, so the next one skips its number.
size="2564 2052"
servers=()
folder=$(mktemp -d)
trap 'kill "${servers[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$folder"' EXIT
display=
for attempt in 1 2 3 4 5; do
  Xvfb -displayfd 3 -screen 0 "${size/ /x}x24" -nolisten tcp 3>"$folder/$attempt" 2>/dev/null &
  servers+=($!)
  for _ in $(seq 100); do
    [[ -s $folder/$attempt ]] && break
    sleep 0.1
  done
  [[ -s $folder/$attempt ]] || continue
  candidate=":$(head -n1 "$folder/$attempt")"
  if [[ $(DISPLAY=$candidate xdotool getdisplaygeometry 2>/dev/null) == "$size" ]]; then
    display=$candidate
    break
  fi
done
[[ -n $display ]] || { echo "Xvfb did not start." >&2; exit 1; }
unset WAYLAND_DISPLAY
DISPLAY=$display QT_QPA_PLATFORM=xcb render
