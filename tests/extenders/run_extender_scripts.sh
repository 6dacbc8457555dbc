#!/usr/bin/env bash
# tests/extenders/run_extender_scripts.sh - lays out the extender scripts beside the extenders
# they load (the sample, the test extenders, eleven copies of a tiny one, a text file named
# like a library) in a fresh folder and runs them with the script runner.
# Usage: run_extender_scripts.sh <build-dir> <source-dir>
set -eu
build="$1"; source="$2"
run="$build/extenders-run"
rm -rf "$run" && mkdir -p "$run"
cp "$source"/tests/extenders/scripts/*.kex "$source"/tests/extenders/scripts/*.out "$run"/
cp "$source"/examples/extender/*.kex "$source"/examples/extender/*.out "$run"/
cp "$build"/bin/sample_extender.dll "$build"/bin/ext_*.dll "$run"/
for n in 1 2 3 4 5 6 7 8 9 10 11; do cp "$build/bin/ext_tiny.dll" "$run/tiny$n.dll"; done
printf 'This is a text file, not a library.\r\n' > "$run/notalibrary.dll"
exec bash "$source/tests/scripts/run_scripts.sh" "$build" "$run"
