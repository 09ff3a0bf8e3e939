#!/bin/sh
# Installs every Debian package the project needs to build, run and test.
# Non-interactive and idempotent; run as root on Debian 12.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git
qt6-base-dev libgl1-mesa-dev
libopencv-dev
tesseract-ocr tesseract-ocr-eng
adb
nlohmann-json3-dev
libgtest-dev libgmock-dev libbenchmark-dev
tk8.6-dev
fonts-inter fonts-noto-color-emoji
xvfb xauth x11-utils libxtst-dev
procps
python3
g++-mingw-w64-x86-64-posix
wine64 wine
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi
