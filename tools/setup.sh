#!/usr/bin/env bash
# tools/setup.sh - installs the cross toolchain, Wine and Xvfb when missing, and any further
# Debian packages named as arguments (the benchmarks add their peers this way).
# Idempotent and silent when everything is present; runs as root without prompts.
set -euo pipefail

packages=(g++-mingw-w64-i686 mingw-w64 libz-mingw-w64-dev googletest
          wine wine32:i386 wine64 xvfb xauth cmake make python3 "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
