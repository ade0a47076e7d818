#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz) and runs each, in parallel, for a
# fixed time on its seed corpus. Any finding (crash, broken check, leak,
# timeout, out-of-memory) fails the run; its input is kept under
# build-fuzz/artifacts/.
#
# Usage: fuzz-smoke.sh [TARGET]...   (default: every target)
# FUZZ_SECONDS (default 20) sets the time per target; FUZZ_FORKS (default 0)
# runs that many fuzzing processes per target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
forks=${FUZZ_FORKS:-0}
[ $# -gt 0 ] || set -- tar_archive_fuzzer sign_list_fuzzer manifest_fuzzer package_load_fuzzer \
  catalog_fuzzer

# libFuzzer wants the static sanitizer runtime in each program (its own
# libstdc++ would otherwise be loaded before a shared one). Only the fuzz
# targets and what they link are built: the host-facing shared library is
# linked with --no-undefined, which a static runtime cannot satisfy.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
flags+=" -fsanitize-ignorelist=$top/tests/sanitizers/ubsan-ignorelist.txt"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${SANITIZER_CXX:-clang++}" \
  -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTOLVANE_BUILD_FUZZERS=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_TOOLS=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$@"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
dictionary() {
  case $1 in
    tar_archive_fuzzer) echo tar ;; sign_list_fuzzer) echo json ;;
    manifest_fuzzer) echo xml ;; package_load_fuzzer) echo package ;;
    catalog_fuzzer) echo catalog ;;
  esac
}

# Seeds that reach the manifest pre-scan's own refusals, at its bounds and
# one past them. libFuzzer grows its inputs slowly (a short run stays below a
# few hundred bytes), so without them a run never nests 257 elements deep
# and never compares the pre-scan's depth refusal with rapidxml's parse.
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
nested() { printf '<m>'; repeat '<e>' "$1"; printf 'x'; repeat '</e>' "$1"; printf '</m>'; }
write_manifest_seeds() {
  local dir=$1
  mkdir -p "$dir"
  nested 255 >"$dir/depth-256.xml"          # Root included: at the bound.
  nested 256 >"$dir/depth-257.xml"          # One past it.
  repeat '<e>' 300 >"$dir/deep-unclosed.xml"  # rapidxml fails at the end.
  printf '<m><e>&#x10FFFF;</e></m>' >"$dir/reference-max.xml"
  printf '<m><e>&#x110000;</e></m>' >"$dir/reference-past-max.xml"
  printf '<m><e>&#99999999999999999999;</e></m>' >"$dir/reference-overflow.xml"
}

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "$@"; do
  # New inputs go to the first folder; the committed seeds stay as they are.
  work=$build/corpus/$target
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
  dict=$(dictionary "$target")
  [ -z "$dict" ] || options+=(-dict="$top/fuzz/$dict.dict")
  [ "$forks" -eq 0 ] || options+=(-fork="$forks" -ignore_crashes=0)
  seeds=("$top/fuzz/corpus/$target")
  if [ "$target" = manifest_fuzzer ]; then
    write_manifest_seeds "$build/seeds/$target"
    seeds+=("$build/seeds/$target")
  fi
  "$build/bin/$target" "${options[@]}" "$work" "${seeds[@]}" \
    >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  target=${*:i+1:1}
  if wait "${pids[$i]}"; then
    # One process prints its total; with forks, the last status line has it.
    log=$build/logs/$target.log
    runs=$({ grep -o 'stat::number_of_executed_units: [0-9]*' "$log" || true; } |
      awk '{n += $2} END {print n + 0}')
    [ "$runs" -gt 0 ] ||
      runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tail -n 1 | tr -d '#')
    echo "fuzz-smoke: $target clean, $runs executions in ${seconds}s"
  else
    echo "fuzz-smoke: $target FOUND A FAULT; log: $build/logs/$target.log" >&2
    tail -n 40 "$build/logs/$target.log" >&2
    status=1
  fi
done
exit $status
