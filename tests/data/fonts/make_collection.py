"""Writes a font collection ("ttcf") of the given single-face font files, each
face keeping its own tables, in the order given:

    python3 make_collection.py OUT.ttc FONT...
"""
import struct
import sys


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, checksum, start, length = struct.unpack(">4sIII", data[12 + 16 * i : 28 + 16 * i])
        yield tag, checksum, data[start : start + length]


def collection(fonts):
    faces = [(font[:4], list(tables(font))) for font in fonts]
    head_size = 12 + 4 * len(faces)
    directories = [12 + 16 * len(t) for _, t in faces]
    data_at = head_size + sum(directories)
    out = bytearray(b"ttcf" + struct.pack(">II", 1 << 16, len(faces)))
    at = head_size
    for size in directories:
        out += struct.pack(">I", at)
        at += size
    blobs = bytearray()
    for version, face_tables in faces:
        n = len(face_tables)
        selector = n.bit_length() - 1
        out += version + struct.pack(">HHHH", n, 16 << selector, selector, n * 16 - (16 << selector))
        for tag, checksum, table in face_tables:
            out += struct.pack(">4sIII", tag, checksum, data_at + len(blobs), len(table))
            blobs += table + b"\0" * (-len(table) % 4)
    return bytes(out + blobs)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(collection([open(path, "rb").read() for path in sys.argv[2:]]))
