"""Seeds for directory_block_fuzz: the file and directory blocks of the file library's tests.
The target reads a file block when the first byte is odd, else a directory block.
Usage: make_block_seeds.py DIR"""
import os
import struct
import sys


def le32(value):
    return struct.pack("<I", value)


def entry(name, data):
    name = name.encode() + b"\0"
    return le32(len(name)) + name + le32(len(data)) + data


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        # Directory blocks (an even count first).
        "directory": le32(2) + entry("a.txt", b"AAAA") + entry("sub\\b.txt", b"BBBBBBBB"),
        "directory-deep": le32(4) + entry("l1\\l2\\l3\\l4\\l5\\l6\\l7\\l8\\l9\\f.txt", b"x")
        + entry("e\\", b"") + entry("z.bin", bytes(range(256))) + entry("k.txt", b"k"),
        "directory-hostile": le32(8) + entry("..\\escape1.txt", b"x") + entry("\\escape2.txt", b"x")
        + entry("c:\\escape3.txt", b"x") + entry("a\\\\b.txt", b"x") + entry("ok.txt", b"fine")
        + le32(5) + b"abcde" + le32(1) + b"z" + entry("ok2.txt", b"good") + le32(0xFFFFFFF0),
        "directory-empty": le32(0),
        # File blocks (an odd size first).
        "file": le32(5) + b"abcde",
        "file-short": le32(9) + b"cut",
        "file-huge": le32(0x7FFFFFFF) + b"x",
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
