#!/usr/bin/env bash
# tools/setup.sh - installs the cross toolchain, Wine and Xvfb when missing, and any further
# Debian packages named as arguments (the benchmarks add their peers this way). With --native
# first it also installs what the native sanitizer and fuzzing build needs (clang with its
# run-time libraries, and the 32-bit C and C++ libraries).
# Idempotent and silent when everything is present; runs as root without prompts.
set -euo pipefail

native=()
if [ "${1:-}" = "--native" ]; then
  shift
  native=(clang libclang-rt-dev g++-multilib)
fi
packages=(g++-mingw-w64-i686 mingw-w64 libz-mingw-w64-dev googletest
          wine wine32:i386 wine64 xvfb xauth cmake make python3 "${native[@]}" "$@")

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
