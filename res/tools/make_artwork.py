#!/usr/bin/env python3
"""Draws every image of Orvanto Kelmo's resource tree and writes res/artwork.qrc.

All artwork is geometric and generated here: icons are SVG text on a 24 x 24 grid with one stroke
width; PNG images are rasterised from the same SVG text with rsvg-convert; the application icon is
packed into a multi-size .ico by this script. Lettering uses the stroke alphabet below, so the output
does not depend on the fonts installed on the machine.

Usage: python3 res/tools/make_artwork.py      (from anywhere; writes into res/)
Needs: Python 3 (standard library only) and rsvg-convert (Debian package librsvg2-bin).
"""

import math
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

RES = Path(__file__).resolve().parent.parent
ICONS = RES / "images" / "icons"
LOGO = RES / "images" / "logo"
FLAGS = RES / "images" / "flags"

# One palette for everything.
INK = "#33373D"          # outlines on light ground
PAPER = "#FFFFFF"        # fills behind outlines
LIGHT = "#F4F4F4"        # outlines on the dark main tool bar
ACCENT = "#A3262A"       # the house red, kin to the header's maroon
ACCENT_LIGHT = "#F28B7D" # the house red where it sits on the dark tool bar
GREEN = "#2E8B3A"
BLUE = "#2F6DB5"
AMBER = "#E9A23B"
GREY = "#A9ADB3"
WORDMARK = "#2B1012"     # lettering on the light end of the header
TITLE = "#FFF4F0"        # lettering on the red end of the header

GRID = 24      # every icon is drawn on a 24 x 24 grid ...
STROKE = 2     # ... with this one stroke width, round caps and joins


# ---------------------------------------------------------------------------------------------
# Stroke alphabet: capitals and digits on a 4 x 6 cell (x right, y down), corners chamfered by 1.

GLYPHS = {
    "A": [[(0, 6), (0, 1), (1, 0), (3, 0), (4, 1), (4, 6)], [(0, 3.5), (4, 3.5)]],
    "B": [[(0, 3), (3, 3), (4, 2), (4, 1), (3, 0), (0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (3, 0), (4, 1), (4, 5), (3, 6), (0, 6), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3), (2, 3)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]],
    "J": [[(4, 0), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (1, 3), (0, 3)], [(1, 3), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 2.5), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "Q": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(2.5, 4.5), (4, 6)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "W": [[(0, 0), (1, 6), (2, 3), (3, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "Z": [[(0, 0), (4, 0), (0, 6), (4, 6)]],
    "0": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "1": [[(1, 1), (2, 0), (2, 6)], [(1, 6), (3, 6)]],
}
GLYPH_W = 4
GLYPH_H = 6
TRACKING = 1.6   # gap between letters, in cell units
SPACE = 3.0      # advance of a blank, in cell units


def text_width(text, cap):
    s = cap / GLYPH_H
    units = 0.0
    for i, ch in enumerate(text):
        units += SPACE if ch == " " else GLYPH_W
        if i + 1 < len(text):
            units += TRACKING
    return units * s


def text_path(text, x, y, cap):
    """Path data for `text` with its top-left corner at (x, y) and capitals `cap` high."""
    s = cap / GLYPH_H
    parts = []
    pen = x
    for ch in text:
        if ch == " ":
            pen += (SPACE + TRACKING) * s
            continue
        for line in GLYPHS[ch]:
            pts = " L".join(f"{pen + px * s:.2f} {y + py * s:.2f}" for px, py in line)
            parts.append("M" + pts)
        pen += (GLYPH_W + TRACKING) * s
    return " ".join(parts)


# ---------------------------------------------------------------------------------------------
# SVG helpers

def svg_doc(body, width, height, view=None):
    vw, vh = view if view else (GRID, GRID)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{width}" height="{height}" '
        f'viewBox="0 0 {vw} {vh}">\n{body}\n</svg>\n'
    )


def line_style(colour, width=STROKE, fill="none"):
    return (f'fill="{fill}" stroke="{colour}" stroke-width="{width}" '
            'stroke-linecap="round" stroke-linejoin="round"')


def path(d, colour, fill="none", width=STROKE):
    return f'  <path d="{d}" {line_style(colour, width, fill)}/>'


def filled(d, colour):
    return f'  <path d="{d}" fill="{colour}" stroke="{colour}" stroke-width="1" stroke-linejoin="round"/>'


def circle(cx, cy, r, colour, fill="none", width=STROKE):
    return f'  <circle cx="{cx}" cy="{cy}" r="{r}" {line_style(colour, width, fill)}/>'


def dot(cx, cy, r, colour):
    return f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>'


def rect(x, y, w, h, rx, colour, fill="none"):
    return f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" {line_style(colour, STROKE, fill)}/>'


def polar(cx, cy, r, deg):
    """Point at `deg` degrees counter-clockwise from the positive x axis (screen y points down)."""
    a = math.radians(deg)
    return cx + r * math.cos(a), cy - r * math.sin(a)


def arc(cx, cy, r, start, end):
    """Arc drawn clockwise on screen from angle `start` down to angle `end` (degrees, start > end)."""
    x0, y0 = polar(cx, cy, r, start)
    x1, y1 = polar(cx, cy, r, end)
    large = 1 if (start - end) % 360 > 180 else 0
    return f"M{x0:.2f} {y0:.2f} A{r} {r} 0 {large} 1 {x1:.2f} {y1:.2f}"


def arrow_head(tip, direction_deg, size=3.2):
    """Open chevron whose point is `tip`, pointing along `direction_deg`."""
    tx, ty = tip
    back = direction_deg + 180
    ax, ay = polar(tx, ty, size, back + 45)
    bx, by = polar(tx, ty, size, back - 45)
    return f"M{ax:.2f} {ay:.2f} L{tx:.2f} {ty:.2f} L{bx:.2f} {by:.2f}"


def circular_arrow(cx, cy, r, start, end, colour):
    """Clockwise arc from `start` to `end` with a chevron at its end, tangent to the arc."""
    tip = polar(cx, cy, r, end)
    return [path(arc(cx, cy, r, start, end), colour),
            path(arrow_head(tip, end - 90), colour)]


def folder_shape(colour_line, fill):
    return path("M3 6.5 H9 L11 8.5 H21 V19 H3 Z", colour_line, fill)


def gear_path(cx, cy, teeth=8, r_out=9.5, r_in=7.2):
    pts = []
    step = 360 / teeth
    for i in range(teeth):
        base = i * step
        for deg, r in ((base - step * 0.20, r_out), (base + step * 0.20, r_out),
                       (base + step * 0.30, r_in), (base + step * 0.70, r_in)):
            pts.append(polar(cx, cy, r, deg))
    return "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in pts) + " Z"


def shield_path():
    return "M12 3 L19 6 V11.5 C19 15.8 16.2 19 12 21 C7.8 19 5 15.8 5 11.5 V6 Z"


# ---------------------------------------------------------------------------------------------
# Main tool bar icons: `line` is the outline colour, `detail` the colour of the accent strokes.
# The plain image sits on the dark tool bar, the "_on" image on the light gradient of a checked button.

def tb_configure(line, detail):
    return [path("M4 7 H20 M4 12 H20 M4 17 H20", line),
            circle(9, 7, 2.3, line, detail), circle(15, 12, 2.3, line, detail), circle(7, 17, 2.3, line, detail)]


def tb_calibrate(line, detail):
    nx, ny = polar(12, 15, 6, 55)
    ticks = []
    for deg in (180, 135, 90, 45, 0):
        ax, ay = polar(12, 15, 9, deg)
        bx, by = polar(12, 15, 7.2, deg)
        ticks.append(f"M{ax:.2f} {ay:.2f} L{bx:.2f} {by:.2f}")
    return [path(arc(12, 15, 9, 200, -20), line),
            path(" ".join(ticks), line, width=1.5),
            path(f"M12 15 L{nx:.2f} {ny:.2f}", detail),
            dot(12, 15, 1.8, detail)]


def tb_telemetry(line, detail):
    return [path("M4 4 V20 H20", line),
            path("M7 15 L10 10 L13 13 L16 7 L19 9", detail)]


def tb_console(line, detail):
    return [rect(3, 4, 18, 16, 2, line),
            path("M7 10 L10 12.5 L7 15", detail),
            path("M12 15.5 H17", line)]


def tb_fw_update(line, detail):
    return [rect(6, 6, 12, 12, 1.5, line),
            path("M9.5 3 V6 M14.5 3 V6 M9.5 18 V21 M14.5 18 V21 M3 9.5 H6 M3 14.5 H6 M18 9.5 H21 M18 14.5 H21", line),
            path("M12 15 V9.5", detail), path(arrow_head((12, 9.2), 90, 2.6), detail)]


def tb_app_settings(line, detail):
    return [path(gear_path(12, 12), line), circle(12, 12, 3, detail)]


def tb_app_info(line, detail):
    return [circle(12, 12, 9, line), dot(12, 7.6, 1.4, detail), path("M12 11 V17", detail)]


def tb_app_close(line, detail):
    return [path(arc(12, 13, 8, 55, 125), line), path("M12 3.5 V12", detail)]


TOOLBAR = {
    "configure": tb_configure,
    "calibrate": tb_calibrate,
    "telemetry": tb_telemetry,
    "console": tb_console,
    "fw-update": tb_fw_update,
    "app_settings": tb_app_settings,
    "app_info": tb_app_info,
    "app_close": tb_app_close,
}

# Connection panel actions (SVG, shown at about 16 x 18 on a light panel).
PANEL = {
    "add": [circle(12, 12, 9, INK), path("M12 7.5 V16.5 M7.5 12 H16.5", GREEN)],
    "add_on": [circle(12, 12, 9, GREEN, GREEN), path("M12 7.5 V16.5 M7.5 12 H16.5", PAPER)],
    "delete": [circle(12, 12, 9, INK), path("M8.8 8.8 L15.2 15.2 M15.2 8.8 L8.8 15.2", ACCENT)],
    "delete_disable": [circle(12, 12, 9, GREY), path("M8.8 8.8 L15.2 15.2 M15.2 8.8 L8.8 15.2", GREY)],
    "delete_hover": [circle(12, 12, 9, ACCENT, ACCENT), path("M8.8 8.8 L15.2 15.2 M15.2 8.8 L8.8 15.2", PAPER)],
    "rename": [rect(3, 7, 18, 10, 2, INK, PAPER), path("M6.5 12 H11", INK),
               path("M15 4 V20 M13 4 H17 M13 20 H17", ACCENT)],
    "refresh": circular_arrow(12, 12, 7.5, 120, -150, INK),
    "play": [filled("M8 5 L19 12 L8 19 Z", GREEN)],
    "stop": [f'  <rect x="6" y="6" width="12" height="12" rx="1.5" fill="{ACCENT}"/>'],
}

# Small buttons (16 x 16 PNG) on light ground.
SMALL = {
    "defaults": circular_arrow(12, 12, 7.5, 150, -120, BLUE)[:1]
    + [path(arrow_head(polar(12, 12, 7.5, 150), 150 + 90, 3.2), BLUE), dot(12, 12, 2.2, INK)],
    "reload": circular_arrow(12, 12, 7.5, 170, 10, GREEN) + circular_arrow(12, 12, 7.5, -10, -170, GREEN),
    "from_disk": [path("M3 6 V18 C3 20.7 13 20.7 13 18 V6", INK, PAPER),
                  f'  <ellipse cx="8" cy="6" rx="5" ry="2.2" {line_style(INK, STROKE, PAPER)}/>',
                  path("M14.5 12 H21", GREEN), path(arrow_head((21.2, 12), 0, 3), GREEN)],
    "to_disk": [path("M11 6 V18 C11 20.7 21 20.7 21 18 V6", INK, PAPER),
                f'  <ellipse cx="16" cy="6" rx="5" ry="2.2" {line_style(INK, STROKE, PAPER)}/>',
                path("M2.8 12 H9.2", ACCENT), path(arrow_head((9.4, 12), 0, 3), ACCENT)],
    "to_folder": [folder_shape(INK, AMBER), path("M12 10.5 V16.5", ACCENT),
                  path(arrow_head((12, 16.7), -90, 2.8), ACCENT)],
    "folder-file": [path("M7 3 H15 L18 6 V14 H7 Z", INK, PAPER), path("M10 7 H14 M10 10 H15", BLUE),
                    path("M3 11 H9 L10.5 12.5 H21 V20 H3 Z", INK, AMBER)],
    "folder-open": [path("M3 19 V5.5 H9 L11 7.5 H18 V10.5", INK, AMBER),
                    path("M3 19 L6.5 11 H21.5 L18 19 Z", INK, AMBER)],
    "folder-browse": [path("M3 6.5 H8 L10 8.5 H12 M21 13 V19 H3 V6.5", INK, AMBER),
                      path("M13 12 L20.5 4.5", BLUE), path("M15.5 4 H21 V9.5", BLUE)],
    "cancel": [circle(12, 12, 8.5, ACCENT), path("M6 6 L18 18", ACCENT)],
    "pencil": [path("M4 20 L5.2 15 L15.5 4.7 L19.3 8.5 L9 18.8 Z", INK, AMBER),
               path("M13.3 6.9 L17.1 10.7", INK), filled("M4 20 L4.6 17.6 L6.4 19.4 Z", INK)],
    "binary": [rect(3.5, 6, 7, 12, 3.5, INK), path("M15 8 L17.5 6 V18 M15 18 H20", ACCENT)],
    "enter-key": [path("M19 5 V13 H6", GREEN), path(arrow_head((5.8, 13), 180, 3.2), GREEN)],
    "erase": [f'  <g transform="rotate(-45 12 12)">'
              f'<rect x="4.5" y="8" width="15" height="8" rx="1.5" {line_style(INK, STROKE, PAPER)}/>'
              f'<path d="M4.5 9.5 Q4.5 8 6 8 H10 V16 H6 Q4.5 16 4.5 14.5 Z" {line_style(INK, STROKE, ACCENT)}/>'
              '</g>',
              path("M11 21 H21", INK)],
    "arm-off": [path(shield_path(), INK, PAPER), path("M8.5 12 H15.5", GREY)],
    "arm-on": [path(shield_path(), ACCENT, ACCENT), filled("M13 6.5 L8.8 13 H11.8 L11 17.5 L15.2 11 H12.2 Z", PAPER)],
    "image-export": [rect(3, 3.5, 15, 12, 1.5, INK, PAPER), path("M5 13.5 L8.5 9.5 L11 12 L13 10 L16 13.5", BLUE),
                     dot(13.5, 7, 1.4, AMBER), path("M11 20 H20.5", BLUE), path(arrow_head((20.7, 20), 0, 2.8), BLUE)],
    "binary_upload": [path("M4.5 20 H19.5", INK), path("M12 16.5 V4.5", ACCENT),
                      path(arrow_head((12, 4.3), 90, 4.5), ACCENT)],
    "help_small_blue": [circle(12, 12, 10, BLUE, BLUE, 1),
                        path("M8.8 9.4 C8.8 5.4 15.2 5.4 15.2 9.4 C15.2 12.2 12 12.2 12 14.6", PAPER, width=2.4),
                        dot(12, 18.2, 1.6, PAPER)],
}


# ---------------------------------------------------------------------------------------------
# Emblem, logo and title

def emblem_body(size):
    """The emblem on a size x size canvas: a hexagon of the house red carrying a three-phase rotor."""
    c = size / 2
    u = size / 112.0   # drawn for 112 px, scaled for the other sizes
    hexa = " L".join(f"{x:.2f} {y:.2f}" for x, y in (polar(c, c, 52 * u, 90 + 60 * i) for i in range(6)))
    rim = " L".join(f"{x:.2f} {y:.2f}" for x, y in (polar(c, c, 45 * u, 90 + 60 * i) for i in range(6)))
    parts = [f'  <path d="M{hexa} Z" fill="{ACCENT}" stroke="#6E1417" stroke-width="{3 * u:.2f}" stroke-linejoin="round"/>',
             f'  <path d="M{rim} Z" fill="none" stroke="{ACCENT_LIGHT}" stroke-width="{2.5 * u:.2f}" stroke-linejoin="round"/>',
             f'  <circle cx="{c}" cy="{c}" r="{28 * u:.2f}" fill="none" stroke="{PAPER}" stroke-width="{8 * u:.2f}"/>']
    for i in range(3):
        x0, y0 = polar(c, c, 8 * u, 90 + 120 * i)
        x1, y1 = polar(c, c, 24 * u, 90 + 120 * i)
        parts.append(f'  <path d="M{x0:.2f} {y0:.2f} L{x1:.2f} {y1:.2f}" stroke="{PAPER}" stroke-width="{8 * u:.2f}" '
                     'stroke-linecap="round"/>')
        px, py = polar(c, c, 28 * u, 30 + 120 * i)
        parts.append(f'  <circle cx="{px:.2f}" cy="{py:.2f}" r="{7 * u:.2f}" fill="{AMBER}" stroke="{PAPER}" '
                     f'stroke-width="{3 * u:.2f}"/>')
    parts.append(f'  <circle cx="{c}" cy="{c}" r="{6 * u:.2f}" fill="{PAPER}"/>')
    return "\n".join(parts)


def emblem_svg(size):
    return svg_doc(emblem_body(size), size, size, (size, size))


def header_logo_svg():
    w, h = 130, 45
    emblem = f'  <g transform="translate(4 4) scale({37 / 112:.5f})">\n{emblem_body(112)}\n  </g>'
    word = text_path("ORVANTO", 48, 17, 11)
    return svg_doc(emblem + "\n" + path(word, WORDMARK, width=2.2), w, h, (w, h))


def header_title_svg():
    w, h = 268, 45
    # The title sits where the header's gradient has turned red, so it is drawn light.
    big = text_path("KELMO", 4, 6, 22)
    small = text_path("DRAVIK ESC CONFIGURATION", 4, 34, 7)
    return svg_doc(path(big, TITLE, width=3.4) + "\n" + path(small, TITLE, width=1.3), w, h, (w, h))


# ---------------------------------------------------------------------------------------------
# Flags: a rounded badge per language code; colours come from the code itself.

FLAG_CODES = ("ar bg ca cs da de el en eo es et eu fa fi fo fr ga gl he hi hr hu id is it ja km ko lb lt lv mn "
              "nb nl nn pl pt-br pt-pt ro ru sco se sk sl sq sr sv tg th tl tr uk vi zh-hans zh-hant").split()
FLAG_W, FLAG_H = 24, 16


def code_colour(text, lightness):
    # Hues between 40 and 100 degrees come out muddy at this lightness; they are skipped.
    hue = zlib.crc32(text.encode("ascii")) % 300
    if hue >= 40:
        hue += 60
    return hsl_to_hex(hue, 0.55, lightness)


def hsl_to_hex(h, s, l):
    c = (1 - abs(2 * l - 1)) * s
    x = c * (1 - abs((h / 60) % 2 - 1))
    m = l - c / 2
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][int(h // 60) % 6]
    return "#%02X%02X%02X" % tuple(round((v + m) * 255) for v in (r, g, b))


def flag_svg(code):
    lang, _, variant = code.partition("-")
    letters = lang.upper()
    body = [f'  <rect x="0.5" y="0.5" width="{FLAG_W - 1}" height="{FLAG_H - 1}" rx="3" '
            f'fill="{code_colour(code, 0.36)}" stroke="{code_colour(code, 0.22)}" stroke-width="1"/>']
    cap = 7
    top = (FLAG_H - cap) / 2
    if variant:
        body.append(f'  <path d="M1 11 H{FLAG_W - 1} V12.5 Q{FLAG_W - 1} {FLAG_H - 1} {FLAG_W - 3.5} {FLAG_H - 1} '
                    f'H3.5 Q1 {FLAG_H - 1} 1 12.5 Z" fill="{code_colour(variant, 0.62)}"/>')
        top = 2.2
    x = (FLAG_W - text_width(letters, cap)) / 2
    body.append(path(text_path(letters, x, top, cap), PAPER, width=1.3))
    return svg_doc("\n".join(body), FLAG_W, FLAG_H, (FLAG_W, FLAG_H))


# ---------------------------------------------------------------------------------------------
# Output

def rasterise(svg_text, width, height):
    out = subprocess.run(["rsvg-convert", "-f", "png", "-w", str(width), "-h", str(height)],
                         input=svg_text.encode("utf-8"), stdout=subprocess.PIPE, check=True)
    return out.stdout


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def write_ico(path_out, pngs):
    """An .ico whose entries are PNG streams (one per size), largest last."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, blobs = b"", b""
    for data in pngs:
        w, h = png_size(data)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    path_out.write_bytes(header + entries + blobs)


def main():
    if not shutil.which("rsvg-convert"):
        sys.exit("rsvg-convert not found: apt-get install librsvg2-bin")
    for folder in (ICONS, LOGO, FLAGS):
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            if old.suffix in (".svg", ".png", ".ico"):
                old.unlink()

    entries = []  # (prefix, alias, file relative to res/)

    for name, draw in TOOLBAR.items():
        for suffix, line, detail in (("", LIGHT, ACCENT_LIGHT), ("_on", INK, ACCENT)):
            f = ICONS / f"{name}{suffix}.svg"
            f.write_text(svg_doc("\n".join(draw(line, detail)), 32, 32))
            entries.append(("/icons", name + suffix, f))
    for name, body in PANEL.items():
        f = ICONS / f"{name}.svg"
        f.write_text(svg_doc("\n".join(body), 16, 16))
        entries.append(("/icons", name, f))
    for name, body in SMALL.items():
        f = ICONS / f"{name}.png"
        f.write_bytes(rasterise(svg_doc("\n".join(body), 16, 16), 16, 16))
        entries.append(("/icons", name, f))

    write_ico(LOGO / "app_icon.ico", [rasterise(emblem_svg(s), s, s) for s in (16, 24, 32, 48, 64, 128)])
    entries.append(("/logo", "app_icon", LOGO / "app_icon.ico"))
    (LOGO / "emblem.png").write_bytes(rasterise(emblem_svg(112), 112, 112))
    entries.append(("/logo", "zt", LOGO / "emblem.png"))
    (LOGO / "header_logo.png").write_bytes(rasterise(header_logo_svg(), 130, 45))
    entries.append(("/logo", "header_logo", LOGO / "header_logo.png"))
    (LOGO / "header_title.png").write_bytes(rasterise(header_title_svg(), 268, 45))
    entries.append(("/logo", "header_title", LOGO / "header_title.png"))

    for code in FLAG_CODES:
        f = FLAGS / f"{code}.png"
        f.write_bytes(rasterise(flag_svg(code), FLAG_W, FLAG_H))
        # The flags keep the folder path in their resource name: ":/flags/res/images/flags/<code>.png".
        entries.append(("/flags", f"res/images/flags/{code}.png", f))

    lines = ['<!DOCTYPE RCC>',
             '<!-- Written by res/tools/make_artwork.py; edit the script, not this file. -->',
             '<RCC version="1.0">']
    for prefix in ("/icons", "/logo", "/flags"):
        lines.append(f'  <qresource prefix="{prefix}">')
        for p, alias, f in entries:
            if p == prefix:
                lines.append(f'    <file alias="{alias}">{f.relative_to(RES).as_posix()}</file>')
        lines.append('  </qresource>')
    lines.append('</RCC>')
    (RES / "artwork.qrc").write_text("\n".join(lines) + "\n")
    print(f"wrote {len(entries)} images and artwork.qrc")


if __name__ == "__main__":
    main()
