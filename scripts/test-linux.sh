#!/usr/bin/env bash
# Builds the Linux tree and runs its test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build "$top/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
"$top/scripts/check-install.sh" "$build"
