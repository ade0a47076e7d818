#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, only those that
# are missing. Groups are the files scripts/deps/GROUP.txt (one package a
# line, '#' comments). Needs root, or sudo, for anything missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- linux

wanted=()
for group in "$@"; do
  list="$here/deps/$group.txt"
  [ -f "$list" ] || { echo "install-deps: no group '$group'" >&2; exit 2; }
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    wanted+=("$pkg")
  done <"$list"
done

# i386 packages (wine32:i386) need the architecture first.
if printf '%s\n' "${wanted[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  ${SUDO:-} dpkg --add-architecture i386
  need_update=1
fi

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$pkg")
done
[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
