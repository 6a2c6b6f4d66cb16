#!/usr/bin/env python3
"""Draws the controller picture of the settings window's Buttons tab: the two hand units with the
twenty numbered buttons where the mapping view places its dots (pixels of a 964 x 1302 image).

    python3 tools/draw_controller.py            # writes ui/static/controller.png (needs rsvg-convert)
    python3 tools/draw_controller.py --svg -    # prints the drawing as SVG
"""
import argparse
import pathlib
import subprocess
import sys

WIDTH, HEIGHT = 964, 1302

# Label, centre, kind (face glyph or lever part). Must match BUTTON_DOTS in ui/src/lib/settings/button_map.js.
BUTTONS = [
    ("P1", 214, 227, "up"), ("P2", 306, 227, "left"), ("P3", 284, 296, "right"), ("P4", 209, 315, "x"),
    ("P5", 350, 316, "square"), ("P6", 308, 379, "down"), ("P7", 273, 672, "thumb"), ("P8", 238, 750, "brake"),
    ("P9", 108, 1108, "paddle"), ("P10", 144, 1144, "paddle"),
    ("P11", 769, 228, "circle"), ("P12", 698, 221, "Y"), ("P13", 691, 292, "A"), ("P14", 768, 302, "Z"),
    ("P15", 620, 313, "B"), ("P16", 659, 368, "triangle"), ("P17", 713, 687, "thumb"), ("P18", 730, 746, "brake"),
    ("P19", 840, 1105, "paddle"), ("P20", 821, 1134, "paddle"),
]

# Where each printed label sits relative to its button: (dx, dy, anchor).
LABEL_OFFSETS = {
    "P7": (-44, 8, "end"), "P8": (-54, 8, "end"), "P9": (-34, -14, "end"), "P10": (34, 30, "start"),
    "P17": (44, 8, "start"), "P18": (54, 8, "start"), "P19": (34, -14, "start"), "P20": (-34, 30, "end"),
}

BODY = "#2b303c"
BODY_EDGE = "#5d667a"
PLATE = "#1d2029"
# The buttons are light, so that every dot the Buttons tab puts on them stands out: the dark grey of
# an unmapped button (at least 3:1 against it) as much as the colours of the mapped ones.
PART = "#e6e9f0"
PART_EDGE = "#c3c9d5"
INK = "#2b303c"
FAINT = "#8e96a8"

# The left hand unit; the right one is its mirror image.
UNIT = f"""
  <path d="M 214 860 C 208 984 158 1064 84 1150 Q 68 1178 96 1192 L 130 1202 Q 162 1208 178 1182
           C 236 1082 290 990 302 860 Z" fill="{BODY}" stroke="{BODY_EDGE}" stroke-width="5" stroke-linejoin="round"/>
  <path d="M 158 150 Q 158 88 222 86 L 352 86 Q 424 88 428 156 L 432 420 Q 432 482 392 524
           L 346 604 L 334 860 Q 330 904 290 906 L 232 906 Q 192 904 190 860 L 180 604 L 146 524
           Q 136 482 142 420 Z" fill="{BODY}" stroke="{BODY_EDGE}" stroke-width="5" stroke-linejoin="round"/>
  <rect x="166" y="168" width="236" height="262" rx="64" fill="{PLATE}" stroke="{BODY_EDGE}" stroke-width="2"/>
  <path d="M 236 520 Q 262 500 290 520" fill="none" stroke="{BODY_EDGE}" stroke-width="3" stroke-linecap="round"/>
  <path d="M 236 548 Q 262 528 290 548" fill="none" stroke="{BODY_EDGE}" stroke-width="3" stroke-linecap="round"/>
"""


def glyph(kind, x, y):
    s = 'fill="none" stroke="%s" stroke-width="3.5" stroke-linecap="round" stroke-linejoin="round"' % INK
    arrows = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}
    if kind in arrows:
        dx, dy = arrows[kind]
        tip = (x + 8 * dx, y + 8 * dy)
        a = (x - 7 * dx + 6 * dy, y - 7 * dy + 6 * dx)
        b = (x - 7 * dx - 6 * dy, y - 7 * dy - 6 * dx)
        return f'<path d="M {a[0]} {a[1]} L {tip[0]} {tip[1]} L {b[0]} {b[1]}" {s}/>'
    if kind == "x":
        return f'<path d="M {x-7} {y-7} L {x+7} {y+7} M {x+7} {y-7} L {x-7} {y+7}" {s}/>'
    if kind == "square":
        return f'<rect x="{x-7}" y="{y-7}" width="14" height="14" rx="1.5" {s}/>'
    if kind == "circle":
        return f'<circle cx="{x}" cy="{y}" r="8" {s}/>'
    if kind == "triangle":
        return f'<path d="M {x} {y-9} L {x+8} {y+6} L {x-8} {y+6} Z" {s}/>'
    return (f'<text x="{x}" y="{y+7}" font-size="19" font-weight="700" text-anchor="middle" fill="{INK}" '
            f'font-family="DejaVu Sans, sans-serif">{kind}</text>')


def part(kind, x, y, outward):
    """A lever part centred on (x, y); `outward` is -1 on the left unit, 1 on the right one."""
    common = f'fill="{PART}" stroke="{PART_EDGE}" stroke-width="3"'
    if kind == "thumb":
        return f'<rect x="{x-32}" y="{y-14}" width="64" height="28" rx="14" {common}/>'
    if kind == "brake":
        return (f'<rect x="{x-44}" y="{y-17}" width="88" height="34" rx="10" {common} '
                f'transform="rotate({-8 * outward} {x} {y})"/>')
    return (f'<ellipse cx="{x}" cy="{y}" rx="25" ry="14" {common} '
            f'transform="rotate({-40 * -outward} {x} {y})"/>')


def drawing():
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">']
    out.append(f"<g>{UNIT}</g>")
    out.append(f'<g transform="translate({WIDTH} 0) scale(-1 1)">{UNIT}</g>')
    for label, x, y, kind in BUTTONS:
        outward = -1 if x < WIDTH / 2 else 1
        if kind in ("thumb", "brake", "paddle"):
            out.append(part(kind, x, y, outward))
        else:
            out.append(f'<circle cx="{x}" cy="{y}" r="22" fill="{PART}" stroke="{PART_EDGE}" stroke-width="3"/>')
            out.append(glyph(kind, x, y))
        dx, dy, anchor = LABEL_OFFSETS.get(label, (0, -30, "middle"))
        out.append(f'<text x="{x+dx}" y="{y+dy}" font-size="20" font-weight="600" text-anchor="{anchor}" '
                   f'fill="{FAINT}" font-family="DejaVu Sans Mono, monospace">{label}</text>')
    out.append("</svg>")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--svg", help="write the SVG here instead ('-' for standard output)")
    parser.add_argument("--png", default=str(pathlib.Path(__file__).resolve().parent.parent / "ui/static/controller.png"))
    args = parser.parse_args()
    svg = drawing()
    if args.svg:
        (sys.stdout.write(svg) if args.svg == "-" else pathlib.Path(args.svg).write_text(svg))
        return
    subprocess.run(["rsvg-convert", "--width", str(WIDTH), "--height", str(HEIGHT), "--format", "png",
                    "--output", args.png], input=svg.encode(), check=True)


if __name__ == "__main__":
    main()
