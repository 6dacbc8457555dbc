#!/usr/bin/env bash
# bench/setup.sh - installs what the benchmarks need beyond the project's own set-up: Lua 5.4
# (Debian's lua5.4). Idempotent and silent when it is present; runs as root without prompts.
set -euo pipefail

exec "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh" lua5.4
