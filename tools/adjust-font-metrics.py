#!/usr/bin/env python3
"""Gives the embedded faces the vertical metrics the screens are laid out for.

JUCE sizes a font by its line height: a font of height h draws one em at
h * unitsPerEm / (ascender - descender), with both taken from the face's
'hhea' table. The screens' bounds were laid out for a face whose line is
1.238 em high (ascender 0.953 em, descender 0.285 em). FreeSans's line is
1.1 em, so at the same height its text comes out about 12 % wider and the
titles no longer fit their labels. This sets the 'hhea' line (and the OS/2
table's to match) to those figures and fixes the checksums; the glyphs are
not touched.

    python3 tools/adjust-font-metrics.py resources/fonts/FreeSans.ttf resources/fonts/FreeSansBold.ttf
"""
import struct
import sys

ASCENDER_EM = 0.953
DESCENDER_EM = 0.285


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def adjust(path):
    font = bytearray(open(path, "rb").read())
    count = struct.unpack(">H", font[4:6])[0]
    tables = {}
    for i in range(count):
        record = 12 + 16 * i
        tag, _, offset, length = struct.unpack(">4sIII", font[record:record + 16])
        tables[tag] = (record, offset, length)

    head = tables[b"head"][1]
    units = struct.unpack(">H", font[head + 18:head + 20])[0]
    ascender = round(ASCENDER_EM * units)
    descender = -round(DESCENDER_EM * units)

    hhea = tables[b"hhea"][1]
    struct.pack_into(">hhh", font, hhea + 4, ascender, descender, 0)

    os2 = tables[b"OS/2"][1]
    struct.pack_into(">hhhHH", font, os2 + 68, ascender, descender, 0, ascender, -descender)

    # Table checksums, then the whole-font adjustment in 'head' (computed with it zeroed).
    struct.pack_into(">I", font, head + 8, 0)
    for tag, (record, offset, length) in tables.items():
        struct.pack_into(">I", font, record + 4, checksum(bytes(font[offset:offset + length])))
    struct.pack_into(">I", font, head + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)

    open(path, "wb").write(font)
    print("%s: ascender %d, descender %d of %d units" % (path, ascender, descender, units))


if __name__ == "__main__":
    for name in sys.argv[1:]:
        adjust(name)
