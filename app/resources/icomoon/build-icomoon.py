# Builds the icon font "icomoon" from the glyph drawings beside this script.
# Usage: fontforge -lang=py -script build-icomoon.py <glyph folder> <output .ttf>
# Each code point U+E900..U+E967 takes the drawing named "<code>-<name>.svg"; a code point
# without its own drawing takes "reserved.svg". Run with SOURCE_DATE_EPOCH set for identical output.
import os
import sys

import fontforge

FIRST, LAST = 0xE900, 0xE967
EM, ASCENT = 1024, 960


def drawings(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        code, _, rest = name.partition("-")
        if name.endswith(".svg") and rest:
            found[int(code, 16)] = os.path.join(folder, name)
    return found


def main():
    folder, output = sys.argv[1], sys.argv[2]
    own = drawings(folder)
    reserved = os.path.join(folder, "reserved.svg")
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent = ASCENT
    font.descent = EM - ASCENT
    font.familyname = "icomoon"
    font.fontname = "icomoon"
    font.fullname = "icomoon"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "ULVO Dalvren Viewer icon glyphs"
    font.appendSFNTName("English (US)", "SubFamily", "Regular")
    for code in range(FIRST, LAST + 1):
        glyph = font.createChar(code, "uni%04X" % code)
        glyph.importOutlines(own.get(code, reserved))
        glyph.removeOverlap()
        glyph.correctDirection()
        glyph.round()
        glyph.width = EM
    font.generate(output)


main()
