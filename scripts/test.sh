#!/usr/bin/env bash
# Set up, build and run the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"

cd "$root/build"
ctest --output-on-failure -j2
