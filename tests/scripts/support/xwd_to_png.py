"""Turns an X window dump (xwd, 24 or 32 bits per pixel, true colour) into a PNG, so that the
desktop tests can keep screenshots of real windows for a person to look at.
    python3 xwd_to_png.py WINDOW.xwd OUT.png"""
import struct
import sys
import zlib


def read_xwd(data: bytes):
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    pixels = data[header_size + 12 * ncolors:]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"unsupported depth: {bits_per_pixel} bits per pixel")
    order = "<" if byte_order == 0 else ">"
    step = bits_per_pixel // 8

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return ((value & mask) >> shift) * 255 // (mask >> shift)

    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        row = bytearray([0])
        for x in range(width):
            raw = line[x * step:(x + 1) * step] + (b"\0" if step == 3 else b"")
            value = struct.unpack(order + "I", raw)[0]
            row += bytes((channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask)))
        rows.append(bytes(row))
    return width, height, b"".join(rows)


def write_png(path, width, height, raw):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as dump:
        write_png(sys.argv[2], *read_xwd(dump.read()))
