#!/usr/bin/env bash
# The main job: sets up, builds, makes a package of samples/tree with the
# development key (with a catalog, the default), then verifies it, lists it
# and reads a member both ways (synchronously, and asynchronously through
# the UI message loop); a tampered and a rolled-back copy are refused.
#
#   scripts/main-job.sh          BUILD_DIR=... picks the build folder (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
key=$top/keys/development/package-signing-dev.key.pem
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-main-job.XXXXXX")
trap 'rm -rf "$work"' EXIT

heading() { printf '\n== %s ==\n' "$*"; }

heading "Installing what the build needs"
"$top/scripts/install-deps.sh" linux

heading "Building into $build"
BUILD_DIR=$build "$top/scripts/build.sh"
tolvane=$build/bin/tolvane

package=$work/sample-package
heading "Packing samples/tree into $package (development key)"
"$tolvane" pack "$top/samples/tree" "$package" --key "$key" \
  --uid com.example.sample --name "Sample package" --version 1.0.0 --sequence 2 \
  --entry description="Files of every kind: text, nested, binary, non-ASCII"
ls -l "$package"

heading "Verifying through the library, as a host loads it, and the catalog whole"
"$tolvane" verify "$package" --min-sequence 2

heading "Listing: identity, manifest entries, archive members"
"$tolvane" ls "$package"

heading "Reading readme.txt with SyncGetContext"
"$tolvane" cat "$package" readme.txt

heading "Reading données/café.txt with AsyncGetContext and a UI loop"
"$tolvane" cat "$package" "données/café.txt" --async

heading "The binary member read both ways is the same bytes"
"$tolvane" cat "$package" images/dot.png >"$work/sync.png"
"$tolvane" cat "$package" images/dot.png --async >"$work/async.png"
cmp "$work/sync.png" "$top/samples/tree/images/dot.png"
cmp "$work/async.png" "$top/samples/tree/images/dot.png"
echo "images/dot.png: $(wc -c <"$work/sync.png") bytes, identical to the source"

heading "A host program built against the library reads the package"
"$build/bin/tolvane_host_example" "$package" readme.txt

heading "A tampered package is refused (expected to fail)"
cp -r "$package" "$work/tampered"
# The first byte of the first member: bytes the catalog and SIGN.json both cover.
printf 'X' | dd of="$work/tampered/res.tar" bs=1 seek=512 conv=notrunc status=none
if "$tolvane" verify "$work/tampered"; then
  echo "main-job: the tampered package verified" >&2
  exit 1
fi

heading "An older release put back is refused (expected to fail)"
"$tolvane" pack "$top/samples/tree" "$work/older" --key "$key" \
  --uid com.example.sample --name "Sample package" --version 0.9.0 --sequence 1
if "$tolvane" verify "$work/older" --min-sequence 2; then
  echo "main-job: the older release verified" >&2
  exit 1
fi

heading "Done: the package was made, verified, listed and read"
