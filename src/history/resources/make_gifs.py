#!/usr/bin/env python3
"""Writes PLUS.GIF and MINUS.GIF, the 9 by 9 expand and collapse images of the history page:
a grey square outline, a transparent inside, and a black plus or minus sign of 5 pixels.

Run from this folder: python3 make_gifs.py
"""
import struct

BLACK, GREY, CLEAR = 0, 1, 2  # colour indices; CLEAR (white) is marked transparent
PALETTE = [(0, 0, 0), (132, 132, 132), (255, 255, 255), (0, 0, 0)]
SIZE = 9


def pixels(vertical_bar):
    grid = [[CLEAR] * SIZE for _ in range(SIZE)]
    for i in range(SIZE):
        grid[0][i] = grid[SIZE - 1][i] = grid[i][0] = grid[i][SIZE - 1] = GREY
    for i in range(2, 7):
        grid[4][i] = BLACK
        if vertical_bar:
            grid[i][4] = BLACK
    return [p for row in grid for p in row]


def lzw(data, min_code_size=2):
    """Codes of a fixed width: a clear code before every two pixels keeps the decoder's table
    from growing to the next code width."""
    clear, end, width = 1 << min_code_size, (1 << min_code_size) + 1, min_code_size + 1
    codes = []
    for i, p in enumerate(data):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(data):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x10 | 0x01, 0, 0)  # 4-colour global table
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, CLEAR, 0))  # transparency: index CLEAR
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
    body = lzw(data)
    out.append(2)
    for i in range(0, len(body), 255):
        chunk = body[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    return bytes(out)


if __name__ == "__main__":
    with open("PLUS.GIF", "wb") as f:
        f.write(gif(pixels(vertical_bar=True)))
    with open("MINUS.GIF", "wb") as f:
        f.write(gif(pixels(vertical_bar=False)))
