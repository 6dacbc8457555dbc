#!/usr/bin/env bash
# tests/automation/run_automation.sh - registers the test server in the build's Wine prefix,
# then runs the automation script cases. Usage: run_automation.sh <build-dir> <cases-folder>
set -u
build="$(cd "$1" && pwd)"; cases="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
export KEX_BUILD_DIR="$build"
source "$here/../../tools/wine-env.sh"
server="$(winepath -w "$build/bin/com_fixture.dll" 2>/dev/null)"
if ! timeout -k 5 120 wine regsvr32 /s "$server" >/dev/null 2>&1; then
    echo "FAIL the test server could not be registered ($server)"
    exit 1
fi
bash "$here/../scripts/run_scripts.sh" "$build" "$cases"
