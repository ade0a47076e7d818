#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks it as a host would use it:
# a separate project finds it with find_package(Tolvane) and runs; the
# library exports GetTolvaneMgr and nothing else; pkg-config describes it.
#
#   scripts/check-install.sh [BUILD]     (default: $BUILD_DIR, else build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name libtolvane.so -print -quit)
[ -n "$library" ] || fail "no libtolvane.so under $prefix"
libdir=$(dirname "$library")

# One export, GetTolvaneMgr, and nothing else of ours.
exports=$(nm -D --defined-only "$library" | awk '{print $NF}')
[ "$exports" = "GetTolvaneMgr" ] ||
  fail "libtolvane.so exports more than GetTolvaneMgr:"$'\n'"$exports"

# A host that loads the library by path finds its base layer beside it.
if ldd "$library" | grep -q "not found"; then
  fail "unresolved dependencies of $library:"$'\n'"$(ldd "$library")"
fi

# A host project built only against the installed package.
cmake -S "$top/tests/install" -B "$work/app" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null
cmake --build "$work/app" >/dev/null
[ "$("$work/app/app")" = "OK" ] || fail "the CMake host program did not print OK"

# The same program built from pkg-config's flags alone.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs tolvane) || fail "pkg-config knows no tolvane"
# shellcheck disable=SC2086  # The flags are words.
c++ -std=c++17 -o "$work/app-pc" "$top/tests/install/main.cc" $flags
[ "$(LD_LIBRARY_PATH=$libdir "$work/app-pc")" = "OK" ] ||
  fail "the pkg-config host program did not print OK"

echo "check-install: OK ($build)"
