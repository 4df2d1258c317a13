#!/usr/bin/env bash
# Installs what is missing, builds and installs Dustlark for the current user,
# then opens its window. Without a display it says so and runs the
# maintenance agent's dry run instead.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install.sh
bundle="$HOME/Applications/Dustlark.app"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): running the maintenance agent's dry run instead of the window."
  exec "$bundle/Contents/Helpers/DustlarkAgent" --dry-run
fi
exec "$bundle/Contents/MacOS/Dustlark"
