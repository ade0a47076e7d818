#!/usr/bin/env bash
# Cross-builds the tree for 32-bit Windows (MinGW-w64, i686) into
# WINDOWS_BUILD_DIR (default: build-windows) and runs its test suite under
# Wine, in a private prefix made for this run and removed after it.
# Installs nothing: `scripts/install-deps.sh windows` does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$top/build-windows}

cmake -S "$top" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# One prefix and one persistent server for the whole run: every test
# program after the first starts in well under a second.
wineserver -p
wineboot -i >/dev/null 2>&1

status=0
log=$(mktemp)
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" | tee "$log" || status=$?
summary=$(grep -E '^[0-9]+% tests passed' "$log" || true)
rm -f "$log"
if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  echo "windows: $((BASH_REMATCH[2] - failed)) passed, $failed failed"
else
  echo "windows: no test summary" >&2
  status=1
fi
exit $status
