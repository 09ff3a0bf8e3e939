#!/bin/sh
# Sets up, builds and runs every test. Any failure fails the script.
#
#   scripts/test.sh              the plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

"$top/scripts/setup.sh"

if [ "$sanitize" = 1 ]; then
  build="$top/build-sanitize"
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERADIN_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build "$build" -j "$(nproc)"
  # Every program the tests start inherits these: the first error ends that program.
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:suppressions=$top/tests/sanitize/asan.supp"
  LSAN_OPTIONS="suppressions=$top/tests/sanitize/lsan.supp:print_suppressions=0"
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/sanitize/ubsan.supp"
  export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  timeout=1800
else
  "$top/scripts/build.sh"
  build="$top/build"
  timeout=600
fi

cd "$build"
# Windows in tests need an X server; offscreen suites ignore it.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --timeout "$timeout" -j "$(nproc)"
