#!/usr/bin/env bash
# bench/setup.sh - installs what the benchmarks need beyond the project's own set-up: Lua 5.4
# (Debian's lua5.4). Idempotent and silent when it is present; runs as root without prompts.
set -euo pipefail

"$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"

packages=(lua5.4)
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
echo "bench setup: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
