#!/usr/bin/env bash
# The whole test suite: installs what it needs, then runs every suite in
# turn and fails if any fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" linux sanitizers windows toolchains
"$top/scripts/test-linux.sh"
"$top/scripts/test-windows.sh"
"$top/scripts/test-sanitizers.sh"
"$top/scripts/fuzz-smoke.sh"
