#!/usr/bin/env python3
"""Writes jet/CodePages.cpp: the upper halves (bytes 0x80-0xFF) of the
single-byte code pages Jet 3 text is read in, from Python's codecs. A byte a
code page leaves undefined maps to the character of the same value, as
Windows' own conversion does. The lower half is ASCII in each of them.

    python3 jet/make_code_pages.py > jet/CodePages.cpp
"""

PAGES = [437, 850, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]


def upper_half(code_page):
    out = []
    for b in range(0x80, 0x100):
        try:
            text = bytes([b]).decode("cp%d" % code_page)
        except UnicodeDecodeError:
            text = chr(b)
        assert len(text) == 1
        out.append(ord(text))
    return out


def main():
    print("// Made by jet/make_code_pages.py; change that script, not this file.")
    print('#include "jet/CodePages.h"')
    print()
    print("namespace stervan::jet {")
    print()
    print("namespace {")
    print()
    for cp in PAGES:
        table = upper_half(cp)
        for b in range(0x80):
            assert bytes([b]).decode("cp%d" % cp) == chr(b)
        print("const char16_t kCp%d[128] = {" % cp)
        for row in range(0, 128, 8):
            print("    " + ", ".join("0x%04X" % c for c in table[row:row + 8]) + ",")
        print("};")
        print()
    print("}  // namespace")
    print()
    print("const char16_t* codePageUpperHalf(int codePage) {")
    print("    switch (codePage) {")
    for cp in PAGES:
        print("    case %d: return kCp%d;" % (cp, cp))
    print("    default: return nullptr;")
    print("    }")
    print("}")
    print()
    print("}  // namespace stervan::jet")


if __name__ == "__main__":
    main()
