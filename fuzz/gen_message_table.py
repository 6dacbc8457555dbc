#!/usr/bin/env python3
"""fuzz/gen_message_table.py - turns kexcore/resources/messages.txt into the C++ table that the
native build's message lookup reads (the DLL reads the same texts from its string table).
Usage: gen_message_table.py messages.txt message_table.inc"""
import os
import sys


def c_string(text):
    out = []
    for byte in text.encode("latin-1", errors="replace"):
        ch = chr(byte)
        if ch in '\\"?':
            out.append("\\" + ch)
        elif 32 <= byte < 127:
            out.append(ch)
        else:
            out.append(f'\\{byte:03o}')
    return '"' + "".join(out) + '"'


def main():
    source, target = sys.argv[1], sys.argv[2]
    rows = []
    with open(source, encoding="utf-8-sig") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            number, _, text = line.partition("\t")
            rows.append(f"    {{{int(number)}, {c_string(text)}}},")
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "w", encoding="ascii") as f:
        f.write("// Generated from kexcore/resources/messages.txt by fuzz/gen_message_table.py.\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
