#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks it as a host would use it:
# a separate project finds it with find_package(Tolvane) and runs; the
# library exports GetTolvaneMgr and nothing else; pkg-config describes it.
# The C interface likewise: libtolvane_c exports its tolvane_* functions,
# the ones cmake/tolvane_c.def lists, and a C host builds against it.
# The headers installed are the contract only (tests/install/
# installed-headers.txt), each compiling on its own; the installed tolvane
# program makes and checks a package with a key of its own. Then two host
# projects build the source tree itself, with add_subdirectory and with
# FetchContent from the local folder, and run.
#
#   scripts/check-install.sh [BUILD]     (default: $BUILD_DIR, else build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "check-install: $*" >&2; exit 1; }

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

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

# The C interface: exactly the functions of the .def file that Windows
# builds export, and a C host (the guide's example) built from the C header
# alone, with CMake and with pkg-config.
c_library=$libdir/libtolvane_c.so
[ -f "$c_library" ] || fail "no libtolvane_c.so in $libdir"
c_exports=$(nm -D --defined-only "$c_library" | awk '{print $NF}' | sort)
c_listed=$(awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}' \
  "$top/cmake/tolvane_c.def" | sort)
[ "$c_exports" = "$c_listed" ] ||
  fail "libtolvane_c.so's exports differ from cmake/tolvane_c.def:"$'\n'"$(
    diff <(echo "$c_listed") <(echo "$c_exports") || true)"
if ldd "$c_library" | grep -q "not found"; then
  fail "unresolved dependencies of $c_library:"$'\n'"$(ldd "$c_library")"
fi
cmake -S "$top/docs/examples/c" -B "$work/c-app" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null
cmake --build "$work/c-app" >/dev/null
c_flags=$(pkg-config --cflags --libs tolvane-c) || fail "pkg-config knows no tolvane-c"
# shellcheck disable=SC2086  # The flags are words.
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/c-app-pc" \
  "$top/docs/examples/host_example.c" $c_flags
tolvane_program=$build/bin/tolvane
if [ -x "$tolvane_program" ]; then
  "$tolvane_program" pack "$top/samples/tree" "$work/package" \
    --key "$top/keys/development/package-signing-dev.key.pem" \
    --uid com.example.install --name "Install check" --version 1.0.0 >/dev/null
  for program in "$work/c-app/host_example_c" "$work/c-app-pc"; do
    LD_LIBRARY_PATH=$libdir "$program" "$work/package" readme.txt |
      grep -q "both reads agree" || fail "the C host $program did not read the package"
  done
fi

# The installed headers are the contract, no more and no less.
expected=$(grep -v '^#' "$top/tests/install/installed-headers.txt" | sort)
installed=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
  fail "the installed headers are not tests/install/installed-headers.txt:"$'\n'"$(
    diff <(echo "$expected") <(echo "$installed") | grep '^[<>]')"
fi
# Each stands alone on the installed include folders.
while read -r header; do
  echo "#include \"${header#tolvane_base/}\"" |
    c++ -std=c++17 -fsyntax-only -x c++ -I"$prefix/include" \
      -I"$prefix/include/tolvane_base" - ||
    fail "$header does not compile on its own from the installed headers"
done <<<"$expected"

# The installed program, as a package author uses it with a key of their own.
tolvane=$prefix/bin/tolvane
[ -x "$tolvane" ] || fail "no bin/tolvane under $prefix"
"$tolvane" keygen "$work/keys" >/dev/null
own_key=$work/keys/package-signing.pub.pem
own_package=$work/out/packages/sample
"$tolvane" pack "$top/samples/tree" "$own_package" \
  --key "$work/keys/package-signing.key.pem" --uid com.example.check \
  --name Check --version 1 >/dev/null || fail "installed tolvane pack failed"
"$tolvane" verify "$own_package" --key "$own_key" --strict >/dev/null ||
  fail "installed tolvane verify --key failed"
"$tolvane" ls "$own_package" --key "$own_key" >/dev/null ||
  fail "installed tolvane ls --key failed"
cmp <("$tolvane" cat "$own_package" readme.txt --key "$own_key") \
  "$top/samples/tree/readme.txt" || fail "installed tolvane cat --key differs"

# The source tree inside a host's own build. Its tests and tools stay off
# unless the host asks for them, and only the libraries are built.
embedded_targets="tolvane tolvane_base tolvane_c "
embedded_targets+="tolvane_internal_core tolvane_internal_sign tolvane_internal_tar "
for embed in subdirectory fetchcontent; do
  cmake -S "$top/tests/install/embed-$embed" -B "$work/embed-$embed" \
    -DTOLVANE_SOURCE_DIR="$top" -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 ||
    fail "the $embed host project does not configure"
  for option in TOLVANE_BUILD_TESTS TOLVANE_BUILD_TOOLS; do
    grep -q "^$option:BOOL=OFF$" "$work/embed-$embed/CMakeCache.txt" ||
      fail "$option is not off in the $embed host project"
  done
  # Of this tree's targets, only the libraries a host links and what they
  # are made of: no authoring library, no tools.
  ours=$(cmake --build "$work/embed-$embed" --target help |
    sed -n 's/^\.\.\. \(tolvane[^ /]*\).*/\1/p' | sort | tr '\n' ' ')
  [ "$ours" = "$embedded_targets" ] ||
    fail "the $embed host project has targets of ours beyond the libraries: $ours"
  cmake --build "$work/embed-$embed" -j"$jobs" >/dev/null ||
    fail "the $embed host project does not build"
  [ "$("$work/embed-$embed/app")" = "OK" ] ||
    fail "the $embed host program did not print OK"
done

echo "check-install: OK ($build)"
