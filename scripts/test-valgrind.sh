#!/usr/bin/env bash
# Optional: runs the load, fetch and release cycle under valgrind's leak
# checker (memcheck), on a plain build (BUILD_DIR, default build). Any
# error or definite leak fails the run. Needs Debian's valgrind.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build "$top/scripts/build.sh" >/dev/null
TOLVANE_SOURCE_DIR=$top valgrind --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  "$build/bin/package_cycle_test"
