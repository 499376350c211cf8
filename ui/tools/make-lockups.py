#!/usr/bin/python3
# Draws the two logo images: the bird beside the word mark "tavik", whose
# letters are Caprasimo's outlines turned into paths (an image shown as a CSS
# background cannot use the page's fonts). Run once after changing the art;
# the images are kept in ui/assets/.
import pathlib
import re

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

UI = pathlib.Path(__file__).resolve().parent.parent
ROOT = UI.parent
FONT = ROOT / "node_modules/@fontsource/caprasimo/files/caprasimo-latin-400-normal.woff2"

# The bird's outlines are the page's own (ui/src/bird-poses.js).
poses = (UI / "src/bird-poses.js").read_text()
shape = {n: re.search(rf'^const {n} = "([^"]+)";', poses, re.M).group(1)
         for n in ("TAIL", "BODY", "HOOD", "WING", "BEAK_UPPER", "BEAK_LOWER")}


def word_mark(x, baseline, height_units_per_px):
    font = TTFont(FONT)
    cmap, glyphs, hmtx = font.getBestCmap(), font.getGlyphSet(), font["hmtx"]
    s = 1 / height_units_per_px
    pen = SVGPathPen(glyphs, ntos=lambda v: f"{v:.2f}".rstrip("0").rstrip("."))
    cursor = 0
    for ch in "tavik":
        name = cmap[ord(ch)]
        # Font units point up; the image's y points down.
        glyphs[name].draw(TransformPen(pen, (s, 0, 0, -s, x + cursor * s, baseline)))
        cursor += hmtx[name][0]
    return pen.getCommands()


def lockup(bird, letters, eye):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="-6 0 380.03 112" width="380.03" height="112" '
        'role="img" aria-label="tavik">'
        '<g transform="translate(-11.1 12.65) scale(0.85)">'
        f'{bird}<g transform="rotate(-20 92 36)">{eye}'
        '<g transform="translate(108.25 38.87)">'
        f'<path fill="{{beak}}" d="{shape["BEAK_UPPER"]}"/><path fill="{{beak}}" d="{shape["BEAK_LOWER"]}"/>'
        "</g></g></g>"
        f'<path fill="{{letters}}" d="{letters}"/></svg>\n'
    )


def main():
    letters = word_mark(112, 86, 22.4)
    light = lockup(
        f'<path fill="#17120D" d="{shape["TAIL"]}"/><path fill="#F26A1B" d="{shape["BODY"]}"/>'
        f'<path fill="#17120D" d="{shape["HOOD"]}"/><path fill="#17120D" d="{shape["WING"]}"/>',
        letters,
        '<circle fill="#FFFFFF" cx="97.5" cy="30.5" r="3.8"/><circle fill="#17120D" cx="98.3" cy="30.1" r="1.7"/>',
    ).replace("{beak}", "#3FA9E6").replace("{letters}", "#17120D")
    dark = lockup(
        f'<path fill="#F26A1B" d="{shape["TAIL"]}"/><path fill="#F26A1B" d="{shape["BODY"]}"/>',
        letters,
        '<circle fill="#EEF6F8" cx="97.5" cy="30.5" r="3.8"/>',
    ).replace("{beak}", "#5CBDF0").replace("{letters}", "#EEF6F8")
    (UI / "assets/lockup-horizontal-on-light.svg").write_text(light)
    (UI / "assets/lockup-horizontal-on-dark.svg").write_text(dark)


main()
