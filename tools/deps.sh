#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
      clang-format libsdl2-dev libopenal-dev libavformat-dev libavcodec-dev libswscale-dev
      libswresample-dev libavutil-dev libbullet-dev libqhull-dev libpng-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev libfreetype-dev fonts-dejavu-core)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
