#!/usr/bin/env bash
# Installs the Debian packages Dustlark needs to build and test. Idempotent:
# when everything is present it only checks and returns.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libicu-dev uuid-dev
  libgtest-dev
  qt6-base-dev qt6-qpa-plugins libqt6svg6 systemd openssl fonts-dejavu-core dbus-daemon tzdata
  xvfb xdotool at-spi2-core python3 python3-gi gir1.2-atspi-2.0
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
