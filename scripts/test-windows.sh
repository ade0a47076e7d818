#!/usr/bin/env bash
# Cross-builds the tree for Windows with MinGW-w64, for each width in
# WINDOWS_ARCHES (default: "i686 x86_64"), and runs each test suite under
# Wine, in one private prefix made for this run and removed after it.
#
#   i686    (32-bit) into WINDOWS_BUILD_DIR   (default: build-windows)
#   x86_64  (64-bit) into WINDOWS64_BUILD_DIR (default: build-windows64)
#
# Prints a line `windows <arch>: N passed, N failed` per width; fails if any
# width fails. Installs nothing: `scripts/install-deps.sh windows` does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arches=${WINDOWS_ARCHES:-i686 x86_64}

build_dir() {
  case "$1" in
    i686) echo "${WINDOWS_BUILD_DIR:-$top/build-windows}" ;;
    x86_64) echo "${WINDOWS64_BUILD_DIR:-$top/build-windows64}" ;;
    *) echo "test-windows: no width '$1' (i686 or x86_64)" >&2; return 2 ;;
  esac
}

for arch in $arches; do
  build=$(build_dir "$arch")
  cmake -S "$top" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DTOLVANE_WERROR=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
done

# 64-bit programs need wine64; a 64-bit prefix runs 32-bit ones too
# (through wine32), so one prefix serves both widths.
if [[ " $arches " == *" x86_64 "* ]] && ! command -v wine64 >/dev/null &&
   [ ! -x /usr/lib/wine/wine64 ]; then
  echo "test-windows: wine64 is missing (scripts/install-deps.sh windows)" >&2
  exit 1
fi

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

# Names the test programs that the emulator's process died of SIGSEGV in
# after GoogleTest had reported every test passed, from a ctest log. Wine 8
# does that now and then while a finished program exits (seen in CI); a
# crash of the program's own code is a Windows exception, reported as a
# failure with its exit code, never as a signal.
crashed_after_passing() {
  awk '
    function flush() { if (crashed && passed && !failed) print name; crashed = 0 }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      flush()
      crashed = ($0 ~ /\*\*\*Exception: SegFault/); name = $4
      passed = 0; failed = 0; next
    }
    /^ +Start +[0-9]+: / { flush(); next }
    crashed && /^\[  PASSED  \] / { passed = 1 }
    crashed && /^\[  FAILED  \] / { failed = 1 }
    END { flush() }' "$1"
}

# run_suite ARCH BUILD: runs one tree's tests; prints its summary line.
run_suite() {
  local arch=$1 build=$2 status=0 log summary crashed failed name
  log=$(mktemp)
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" | tee "$log" || status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || true)
  crashed=$(crashed_after_passing "$log")
  rm -f "$log"
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    echo "windows $arch: $((BASH_REMATCH[2] - failed)) passed, $failed failed"
  else
    echo "windows $arch: no test summary" >&2
    return 1
  fi
  # Only when every failure is such a crash do those programs run once more;
  # any other failure fails the suite as it stands.
  if [ "$status" -ne 0 ] && [ -n "$crashed" ] &&
     [ "$(wc -w <<<"$crashed")" -eq "$failed" ]; then
    status=0
    for name in $crashed; do
      echo "windows $arch: Wine crashed as $name exited after passing; running it again"
      ctest --test-dir "$build" --output-on-failure -R "^${name}\$" || status=$?
    done
  fi
  return $status
}

status=0
for arch in $arches; do
  run_suite "$arch" "$(build_dir "$arch")" || status=1
done
exit $status
