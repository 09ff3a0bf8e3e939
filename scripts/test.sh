#!/bin/sh
# Sets up, builds and runs every test. Any failure fails the script.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
cd "$top/build"
# Windows in tests need an X server; offscreen suites ignore it.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --timeout 600 -j "$(nproc)"
