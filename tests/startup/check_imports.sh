#!/usr/bin/env bash
# tests/startup/check_imports.sh - kexcore.dll imports only the libraries that every run needs
# (kernel, window manager, drawing, C run-time, registry). Anything else (shell, automation,
# multimedia, common dialogs...) is bound on first use through kexcore/os, so that a host that
# loads the library does not pay for those libraries and everything they load in turn.
# Usage: check_imports.sh <kexcore.dll>
set -u
dll="$1"
objdump="${KEX_OBJDUMP:-i686-w64-mingw32-objdump}"
allowed="kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll"

table="$("$objdump" -p "$dll")" || { echo "FAIL cannot read the import table of $dll"; exit 1; }
names="$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*\([^[:space:]]*\).*/\1/p' |
         tr '[:upper:]' '[:lower:]' | sort -u)"
if ! printf '%s\n' "$names" | grep -qx 'kernel32.dll'; then
    echo "FAIL no import table read from $dll (kernel32.dll missing)"; exit 1
fi
fail=0
for name in $names; do
    case " $allowed " in
    *" $name "*) ;;
    *) echo "FAIL $dll imports $name: call it through kexcore/os (bound on first use)"
       fail=$((fail + 1)) ;;
    esac
done
echo "imports: $(printf '%s\n' "$names" | tr '\n' ' ')- $fail not allowed"
[ $fail = 0 ]
