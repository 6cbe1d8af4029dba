#!/usr/bin/env python3
"""Draws the two tray icons: a grey disc with a plug for offline, a green disc
with a check mark for online; and the application icon for the desktop's
theme, the online picture in the hicolor sizes (hicolor/NxN/apps/quorvel.png;
quorvel.svg is the same picture as vectors). Standard library only; run from
this folder."""
import math
import os
import struct
import zlib

SIZE = 64  # the drawing's own grid; other sizes are scaled from it
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUPER = 4  # samples per pixel edge, for smooth edges


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def offline_mark(x, y):
    # A plug's two prongs: the link is down.
    return (segment_distance(x, y, 24, 20, 24, 34) < 4 or segment_distance(x, y, 40, 20, 40, 34) < 4
            or segment_distance(x, y, 32, 34, 32, 46) < 4 or (18 < x < 46 and 30 < y < 38))


def online_mark(x, y):
    return segment_distance(x, y, 18, 33, 28, 43) < 5 or segment_distance(x, y, 28, 43, 46, 22) < 5


def render(size, fill, ring, mark):
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) * scale
                    y = (py + (sy + 0.5) / SUPER) * scale
                    r = math.hypot(x - 32, y - 32)
                    if r > 30:
                        continue
                    colour = ring if r > 26 else fill
                    if r <= 26 and mark(x, y):
                        colour = (255, 255, 255)
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            n = SUPER * SUPER
            if acc[3]:
                row += bytes(int(acc[i] / acc[3]) for i in range(3)) + bytes([int(255 * acc[3] / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
                + chunk(b"IEND", b""))


OFFLINE = ((150, 154, 160), (90, 94, 100), offline_mark)
ONLINE = ((46, 160, 80), (20, 110, 50), online_mark)

write_png("offline.png", SIZE, render(SIZE, *OFFLINE))
write_png("online.png", SIZE, render(SIZE, *ONLINE))
for size in THEME_SIZES:
    folder = f"hicolor/{size}x{size}/apps"
    os.makedirs(folder, exist_ok=True)
    write_png(f"{folder}/quorvel.png", size, render(size, *ONLINE))
