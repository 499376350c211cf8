#!/usr/bin/python3
# Cuts a font down to the characters the page uses and writes it as WOFF2,
# keeping its variation axes, version and names. Prints, as JSON, the wanted
# code points the font does not have: pyftsubset drops them without a word.
# Usage: subset-font.py SOURCE OUTPUT RANGES   (RANGES like "0020-007E,2013")
import json
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def code_points(ranges):
    out = []
    for part in ranges.split(","):
        first, _, last = part.partition("-")
        out.extend(range(int(first, 16), int(last or first, 16) + 1))
    return out


def main():
    source, output, ranges = sys.argv[1:4]
    wanted = code_points(ranges)
    options = subset.Options()
    options.flavor = "woff2"
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)
    subset.save_font(font, output, options)
    have = TTFont(output).getBestCmap()
    print(json.dumps({"missing": [c for c in wanted if c not in have]}))


main()
