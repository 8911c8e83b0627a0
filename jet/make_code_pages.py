#!/usr/bin/env python3
"""Writes jet/CodePages.cpp: the upper halves (bytes 0x80-0xFF) of the
single-byte code pages Jet 3 text is read in, from Python's codecs, made to
agree with Windows' own conversion (MultiByteToWideChar): a byte a code page
leaves undefined maps to the character of the same value, except the bytes
in WINDOWS, which Windows maps to characters of its own (checked under wine
8 for every byte of every page here; tests/jet/CodePageTest.cpp checks
again). The lower half is ASCII in each of them.

    python3 jet/make_code_pages.py > jet/CodePages.cpp
"""

PAGES = [437, 850, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]


# Where Windows differs from "undefined is the same value": private-use
# characters for the holes of 874, 1253, 1255 and 1257, and U+05BA for 0xCA
# in 1255, which Python's table leaves undefined.
WINDOWS = {
    874: {0xDB: 0xF8C1, 0xDC: 0xF8C2, 0xDD: 0xF8C3, 0xDE: 0xF8C4,
          0xFC: 0xF8C5, 0xFD: 0xF8C6, 0xFE: 0xF8C7, 0xFF: 0xF8C8},
    1253: {0xAA: 0xF8F9, 0xD2: 0xF8FA, 0xFF: 0xF8FB},
    1255: {0xCA: 0x05BA, 0xD9: 0xF88D, 0xDA: 0xF88E, 0xDB: 0xF88F, 0xDC: 0xF890,
           0xDD: 0xF891, 0xDE: 0xF892, 0xDF: 0xF893, 0xFB: 0xF894, 0xFC: 0xF895,
           0xFF: 0xF896},
    1257: {0xA1: 0xF8FC, 0xA5: 0xF8FD},
}


def upper_half(code_page):
    out = []
    for b in range(0x80, 0x100):
        if b in WINDOWS.get(code_page, {}):
            out.append(WINDOWS[code_page][b])
            continue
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
