#!/usr/bin/env bash
# tests/host/kexrun_cli.sh - kexrun's command line: usage, options and its own failures, each
# with its exit code and message. Usage: kexrun_cli.sh <build-dir>
set -u
build="$1"
export KEX_BUILD_DIR="$build"
winerun="$(cd "$(dirname "$0")/../../tools" && pwd)/winerun"
kexrun="$build/bin/kexrun.exe"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
pass=0; fail=0

# check <name> <expected exit> <text expected in the output> <arguments...>
check() {
    local name="$1" want="$2" text="$3"; shift 3
    local out rc
    (cd "$work" && KEX_TIMEOUT=60 "$winerun" "$kexrun" "$@" > "$work/out" 2>&1 < /dev/null)
    rc=$?
    out="$(tr -d '\r' < "$work/out")"
    if [ "$rc" = "$want" ] && printf '%s\n' "$out" | grep -qF -- "$text"; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL $name: exit $rc (expected $want), output:"; printf '%s\n' "$out" | head -10
    fi
}

check "help"            0 "usage: kexrun [options] script.kex" --help
check "no script"       1 "usage: kexrun [options] script.kex"
check "unknown option"  1 "kexrun: unknown option --fast" --fast x.kex
check "missing script"  1 "kexrun: cannot open script" missing.kex
check "-- ends options"  1 "kexrun: cannot open script" -- --boxes

echo "kexrun: $pass passed, $fail failed"
[ $fail = 0 ]
