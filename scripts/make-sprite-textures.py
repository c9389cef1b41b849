#!/usr/bin/env python3
"""Writes the sample level's world-sprite images into content/textures/:
crate_label.png, a 64 x 16 RGBA name plate reading "CRATE" in cream
letters on a deep blue plate with an orange tab at its left end (so a
mirrored or turned label shows), and lamp_glow.png, a 64 x 64 RGBA warm
glow, brightest and most opaque in the middle and clear at its rim.
Deterministic: the same files every run."""
import math
import os
import sys

from png_writer import write_png

# 5 x 7 letters, rows top first.
LETTERS = {
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
}
WORD = "CRATE"
LABEL_WIDTH, LABEL_HEIGHT = 64, 16
PLATE = (28, 56, 150, 235)
RIM = (200, 205, 220, 255)
TAB = (240, 130, 20, 255)
INK = (250, 240, 200, 255)
TEXT_LEFT, TEXT_TOP = 15, 4  # five letters of 5 with a gap of 2: 33 texels


def label(x, y):
    if x == 0 or y == 0 or x == LABEL_WIDTH - 1 or y == LABEL_HEIGHT - 1:
        return RIM
    if 2 <= x <= 8 and 3 <= y <= 12:
        return TAB
    column, row = x - TEXT_LEFT, y - TEXT_TOP
    if 0 <= row < 7 and 0 <= column < 7 * len(WORD):
        letter, within = divmod(column, 7)
        if within < 5 and LETTERS[WORD[letter]][row][within] == "#":
            return INK
    return PLATE


GLOW_SIZE = 64


def glow(x, y):
    dx = (x + 0.5) / GLOW_SIZE * 2.0 - 1.0
    dy = (y + 0.5) / GLOW_SIZE * 2.0 - 1.0
    distance = math.hypot(dx, dy)
    if distance >= 1.0:
        return (0, 0, 0, 0)
    # A soft falloff with a brighter core.
    falloff = (1.0 - distance) ** 1.5
    core = math.exp(-distance * distance * 40.0)
    alpha = min(1.0, 0.9 * falloff + 0.4 * core)
    return (255, int(200 + 40 * core), int(130 + 90 * core), int(round(alpha * 255)))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "content", "textures")
    write_png(os.path.join(root, "crate_label.png"), LABEL_WIDTH, LABEL_HEIGHT, label)
    write_png(os.path.join(root, "lamp_glow.png"), GLOW_SIZE, GLOW_SIZE, glow)


if __name__ == "__main__":
    main()
