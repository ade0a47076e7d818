#!/usr/bin/env bash
# Builds the whole tree with clang under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan), then under ThreadSanitizer
# (build-tsan), and runs the test suite in each. Any report fails the run:
# every sanitizer halts the test process on its first finding.
#
# Usage: test-sanitizers.sh [asan|tsan]...   (default: both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- asan tsan

suppressions=$top/tests/sanitizers

# Each program carries the static sanitizer runtime (clang 14's shared
# ThreadSanitizer runtime crashes at start-up). The shared libraries leave
# the runtime's symbols to the program: -z undefs, given after the project's
# own --no-undefined, lets them link.
configure_and_test() {
  local build=$1 flags=$2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${SANITIZER_CXX:-clang++}" \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags -Wl,-z,undefs" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags -Wl,-z,undefs" >/dev/null
  cmake --build "$build" -j"$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
}

for kind in "$@"; do
  case "$kind" in
    asan)
      export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
      export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
      [ ! -s "$suppressions/lsan.supp" ] ||
        export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp
      configure_and_test "$top/build-asan" \
        "-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-ignorelist=$suppressions/ubsan-ignorelist.txt"
      ;;
    tsan)
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
      [ ! -s "$suppressions/tsan.supp" ] ||
        export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$suppressions/tsan.supp"
      configure_and_test "$top/build-tsan" "-fsanitize=thread"
      ;;
    *) echo "test-sanitizers: unknown kind '$kind' (asan, tsan)" >&2; exit 2 ;;
  esac
done
