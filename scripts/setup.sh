#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is there.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev libgmock-dev clang-format
  pciutils hyperfine strace procps time
  qt6-base-dev libx11-dev xvfb xauth fonts-dejavu-core imagemagick
  g++-mingw-w64-x86-64-posix wine wine64
  qemu-system-x86 cpio busybox-static
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
