#!/usr/bin/env python3
"""Writes the gobo of the sample's spot light into content/textures/gobo.png:
a 64 x 64 RGBA image of a window frame, white, whose alpha is the light it
lets through: four columns of panes (bars on the columns where x mod 16 < 4)
in two rows (bars on the rows where y mod 32 < 4, y from the top row). Not
symmetric either way, so a gobo projected turned or mirrored shows it."""
import os
import sys

from png_writer import write_png

SIZE = 64
COLUMN_PERIOD = 16
ROW_PERIOD = 32
BAR_WIDTH = 4


def gobo(x, y):
    is_bar = x % COLUMN_PERIOD < BAR_WIDTH or y % ROW_PERIOD < BAR_WIDTH
    return (255, 255, 255, 0 if is_bar else 255)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "textures")
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "gobo.png")
    write_png(target, SIZE, SIZE, gobo)


if __name__ == "__main__":
    main()
