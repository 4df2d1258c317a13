#!/usr/bin/env bash
# Installs what is missing, builds Dustlark and installs it for the current
# user: the bundle into ~/Applications/Dustlark.app (where weekly maintenance
# accepts it), a desktop entry and the icon under ~/.local/share.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
cmake --install build/release --prefix "$HOME" >/dev/null
echo "Installed $HOME/Applications/Dustlark.app and its desktop entry (~/.local/share/applications/com.orvel.Dustlark.desktop)."
