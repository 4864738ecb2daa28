#!/usr/bin/env python3
"""Turns the string table (strings.tsv) and its English translation (the [strings] section of
samples/messages-en.txt, the same file installers use for English texts) into zem's table of
English texts, so that the terminal speaks English while the module keeps its own texts. zem's
own texts, for what only the archiver says, follow with numbers the module's table never uses.

Usage: gen_cli_texts.py strings.tsv messages-en.txt cli_texts.cpp
"""
import sys

from gen_strings import c_literal, read_table

# Texts of zem alone (ids from 2000 on, out of the module's range); extract_command.cpp
# names the same numbers.
ZEM_TEXTS = [
    (2001, "Testing %s"),  # zem t, for each entry it decodes (where the core logs 101)
]

ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in ESCAPES:
            out.append(ESCAPES[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_translations(path):
    """original text -> English, from the [strings] section."""
    found, section = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("["):
                section = line
                continue
            if section == "[strings]" and " = " in line:
                original, english = line.split(" = ", 1)
                found[unescape(original)] = unescape(english)
    return found


def main():
    table_path, translations_path, cpp_out = sys.argv[1:4]
    translations = read_translations(translations_path)
    table = read_table(table_path)
    entries = [(ident, translations[text]) for ident, text in table if text in translations]
    clashes = {ident for ident, _ in table} & {ident for ident, _ in ZEM_TEXTS}
    if clashes:
        sys.exit("gen_cli_texts: zem's own text ids %s are taken by the string table"
                 % sorted(clashes))
    entries = sorted(entries + ZEM_TEXTS)
    with open(cpp_out, "w", encoding="ascii") as f:
        f.write("// Generated from strings.tsv and messages-en.txt by gen_cli_texts.py; "
                "do not edit.\n")
        f.write('#include "cli_texts.h"\n\n')
        f.write("namespace zem::cli {\n\n")
        f.write("const CliText kCliTexts[] = {\n")
        for ident, text in entries:
            f.write("    {%d, %s},\n" % (ident, c_literal(text)))
        f.write("};\n")
        f.write("const unsigned kCliTextCount = %d;\n\n" % len(entries))
        f.write("}  // namespace zem::cli\n")


if __name__ == "__main__":
    main()
