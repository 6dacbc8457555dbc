#!/usr/bin/env bash
# tests/scripts/run_scripts.sh - runs every .kex script of one folder through kexrun.exe and
# compares its console output and exit code with the expectations written beside it:
#   case.kex   the script; a line ";;exit N" sets the expected exit code (default 0; Wine
#              hands Linux only its low 8 bits, so N is compared modulo 256, and 1 stands
#              for a multiple of 256),
#              ";;args ..." the parameters passed after the script name,
#              ";;options ..." kexrun options passed before it,
#              ";;trace FILE" the trace file the run writes (in the case's folder)
#   case.out   the expected standard output and standard error, joined (optional)
#   case.trace the expected trace file, compared with FILE after masking what changes from
#              run to run: time stamps "(N)" at a line's start and after "--- ", the Windows
#              version line of the header and the body of the settings-file dump
# Usage: run_scripts.sh <build-dir> <folder>
set -u
build="$1"; folder="$2"
export KEX_BUILD_DIR="$build"
here="$(cd "$(dirname "$0")" && pwd)"
winerun="$here/../../tools/winerun"
kexrun="$build/bin/kexrun.exe"
pass=0; fail=0

# A trace file with the parts that differ between runs masked: time stamps, the platform, paths,
# and the error-handler offset, which counts the script path held in the loaded text.
mask_trace() {
    tr -d '\r' < "$1" | sed -E \
        -e 's/^\([0-9]+\) /(T) /' -e 's/^--- \([0-9]+\) /--- (T) /' \
        -e 's/^Windows platform: .*/Windows platform: (masked)/' \
        -e 's/^(kxerrorhandleroffset +)[0-9]+$/\1(offset)/' \
        -e 's#[A-Za-z]:\\[^[:space:]]*\\tests\\scripts\\#<scripts>\\#g' \
        -e '/^---------- Begin QUORVANE.INI dump/,/^----------- End QUORVANE.INI dump/{/QUORVANE.INI dump/!d}'
}
for script in "$folder"/*.kex; do
    [ -e "$script" ] || continue
    name="${script%.kex}"; id="$(basename "$folder")/$(basename "$name")"
    want_exit=$(sed -n 's/^;;exit[[:space:]]*\([0-9-]*\).*/\1/p' "$script" | head -1)
    want_exit="${want_exit:-0}"
    # Wine keeps the low 8 bits of an exit code, and turns a non-zero code whose low 8 bits
    # are all zero (3072, say) into 1 so that it still reads as a failure.
    want_low=$((want_exit % 256))
    [ "$want_exit" != 0 ] && [ "$want_low" = 0 ] && want_low=1
    args=$(sed -n 's/^;;args[[:space:]]*//p' "$script" | head -1)
    options=$(sed -n 's/^;;options[[:space:]]*//p' "$script" | head -1)
    trace=$(sed -n 's/^;;trace[[:space:]]*//p' "$script" | head -1 | tr -d '\r')
    [ -n "$trace" ] && rm -f "$folder/$trace"
    # The script runs from its own folder so that relative file names work.
    out_file="$(mktemp)"
    (cd "$folder" && eval "KEX_TIMEOUT=\${KEX_TIMEOUT:-60} \"$winerun\" \"$kexrun\" $options \"$(basename "$script")\" $args") >"$out_file" 2>&1
    got_exit=$?
    got=$(tr -d '\r' < "$out_file"); rm -f "$out_file"
    ok=1
    if [ -f "$name.out" ]; then
        if [ "$got" != "$(tr -d '\r' < "$name.out")" ]; then ok=0; fi
    fi
    [ "$got_exit" = "$want_low" ] || ok=0
    trace_diff=""
    if [ -n "$trace" ]; then
        if [ ! -f "$folder/$trace" ]; then
            ok=0; trace_diff="no trace file $trace"
        else
            trace_diff=$(diff <(tr -d '\r' < "$name.trace") <(mask_trace "$folder/$trace") | head -20)
            [ -z "$trace_diff" ] || ok=0
            rm -f "$folder/$trace"
        fi
    fi
    if [ $ok = 1 ]; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL $id (exit $got_exit, expected $want_exit, that is $want_low)"
        [ -n "$trace_diff" ] && printf 'trace:\n%s\n' "$trace_diff"
        if [ -f "$name.out" ]; then
            diff <(tr -d '\r' < "$name.out") <(printf '%s\n' "$got") | head -20
        else
            printf '%s\n' "$got" | head -20
        fi
    fi
done
echo "$(basename "$folder"): $pass passed, $fail failed"
[ $fail = 0 ]
