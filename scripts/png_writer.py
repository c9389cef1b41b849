"""8-bit PNG files written without any library, for the sample's generated
images: one unfiltered IDAT chunk, rows top first as PNG stores them."""
import struct
import zlib


def png_bytes(width, height, texel, channels=4):
    """texel(x, y) gives (r, g, b, a), or (r, g, b) with channels=3, with y
    counted from the top row."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(texel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def write_png(path, width, height, texel, channels=4):
    with open(path, "wb") as out:
        out.write(png_bytes(width, height, texel, channels))
