#!/usr/bin/env python3
"""Turns the string table (strings.tsv) into the host's C++ table and the Windows resource script.

One source keeps the texts of the module and of the host tools from drifting apart.
Usage: gen_strings.py strings.tsv message_table.cpp strings.rc
"""
import sys


def read_table(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            ident, text = line.split("\t", 1)
            entries.append((int(ident), text.replace("\\n", "\n")))
    ids = [i for i, _ in entries]
    if len(ids) != len(set(ids)):
        sys.exit("gen_strings: duplicate string id")
    return sorted(entries)


def c_literal(text):
    # Octal escapes: never more than three digits, so a following digit is never swallowed.
    return '"' + "".join(
        chr(b) if 0x20 <= b < 0x7F and chr(b) not in '"\\?' else "\\%03o" % b
        for b in text.encode("utf-8")) + '"'


def rc_literal(text):
    units = text.encode("utf-16-le")
    out = []
    for i in range(0, len(units), 2):
        u = units[i] | (units[i + 1] << 8)
        ch = chr(u) if u < 0x80 else ""
        if ch and 0x20 <= u < 0x7F and ch not in '"\\':
            out.append(ch)
        else:
            out.append("\\x%04x" % u)
    return 'L"' + "".join(out) + '"'


def main():
    src, cpp_out, rc_out = sys.argv[1:4]
    entries = read_table(src)
    with open(cpp_out, "w", encoding="ascii") as f:
        f.write("// Generated from strings.tsv by gen_strings.py; do not edit.\n")
        f.write('#include "platform/posix/message_table.h"\n\n')
        f.write("const MessageTableEntry kMessageTable[] = {\n")
        for ident, text in entries:
            f.write("    {%d, %s},\n" % (ident, c_literal(text)))
        f.write("};\n")
        f.write("const unsigned kMessageTableSize = %d;\n" % len(entries))
    with open(rc_out, "w", encoding="ascii") as f:
        f.write("// Generated from strings.tsv by gen_strings.py; do not edit.\n")
        f.write("STRINGTABLE\nBEGIN\n")
        for ident, text in entries:
            f.write("    %d, %s\n" % (ident, rc_literal(text)))
        f.write("END\n")


if __name__ == "__main__":
    main()
