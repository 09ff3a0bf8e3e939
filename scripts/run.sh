#!/bin/sh
# Sets up, builds, prepares the working directory work/ and starts the program in it.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
dir="$("$top/scripts/prepare-workdir.sh" "$top/work")"
cd "$dir"
exec "$top/build/bin/veradin-bot" "$@"
