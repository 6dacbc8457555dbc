#!/usr/bin/env bash
# tests/host/check_exports.sh - checks the export table of kexcore.dll: every entry point a host
# or extender looks up by name is there under its plain name, and no name carries an @N
# stdcall decoration. Usage: check_exports.sh <kexcore.dll>
set -u
dll="$1"
objdump="${KEX_OBJDUMP:-i686-w64-mingw32-objdump}"
expected=(DoDaDllInit ProcessDaBatBuffer DLLServices UncompressBuffer HotKeyCheck
          LoadMyString LoadMyStringW find_var VMalloc VFree get_token get_string_token
          putback ProcessSubExpression CreateMyArray ErrorMsgProc StackInfoProc ParseYMDHMS MyVariantStrToNum
          DllVarHandler DllVarHandlerW DllArrHandler DllArrayServices DllArrayStringsToAnsi
          DllArrayStringsToUnicode DllArraySwapElements DllBinaryServices DllStoreErrorInfo)

table="$("$objdump" -p "$dll")" || { echo "cannot read the export table of $dll"; exit 1; }
# The name column of the "[Ordinal/Name Pointer] Table" section: lines like "	[   0] DLLServices".
names="$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]\+\([^[:space:]]\+\)$/\1/p')"
pass=0; fail=0
if [ -z "$names" ]; then
    echo "FAIL no exported names found in $dll"; exit 1
fi
for name in "${expected[@]}"; do
    if printf '%s\n' "$names" | grep -qx -- "$name"; then
        pass=$((pass + 1))
    else
        echo "FAIL missing export $name"; fail=$((fail + 1))
    fi
done
decorated="$(printf '%s\n' "$names" | grep -- '@' || true)"
if [ -n "$decorated" ]; then
    echo "FAIL decorated export names:"; printf '  %s\n' $decorated; fail=$((fail + 1))
else
    pass=$((pass + 1))
fi
echo "exports: $pass passed, $fail failed"
[ $fail = 0 ]
