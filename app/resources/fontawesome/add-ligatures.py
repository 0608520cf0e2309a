# Adds the icon-name ligatures to Font Awesome's web font: the desktop fonts turn a name such as
# "caret-up" into its icon, the web font published on npm has no ligature table.
# Usage: fontforge -lang=py -script add-ligatures.py <fa-solid-900.ttf> <output>
# The web font has its letter icons only at the capitals and no hyphen: the small letters are mapped
# to the same glyphs and the hyphen to "minus", as names are written in small letters. Every glyph
# whose name is then made of mapped characters becomes a ligature of them; longer names come
# first so that one name is never cut short by another it begins with.
# Run with SOURCE_DATE_EPOCH set for identical output.
import sys

import fontforge


def main():
    source, output = sys.argv[1], sys.argv[2]
    font = fontforge.open(source)
    by_char = {}
    for glyph in font.glyphs():
        if 0 <= glyph.unicode < 0x80:
            by_char[chr(glyph.unicode)] = glyph.glyphname
    extra = {c.lower(): by_char[c] for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" if c in by_char and c.lower() not in by_char}
    if "-" not in by_char and "minus" in font:
        extra["-"] = "minus"
    for char, name in sorted(extra.items()):
        glyph = font[name]
        glyph.altuni = tuple(glyph.altuni or ()) + ((ord(char), -1, 0),)
        by_char[char] = name
    font.addLookup("names", "gsub_ligature", (), (("liga", (("DFLT", ("dflt",)), ("latn", ("dflt",)))),))
    font.addLookupSubtable("names", "names-1")
    names = []
    for glyph in font.glyphs():
        name = glyph.glyphname
        if glyph.unicode >= 0x80 and len(name) > 1 and all(c in by_char for c in name):
            names.append(name)
    for name in sorted(names, key=lambda n: (-len(n), n)):
        font[name].addPosSub("names-1", tuple(by_char[c] for c in name))
    font.generate(output)


main()
