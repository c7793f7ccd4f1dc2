#!/usr/bin/env python3
"""Patches the digest slot of a program whose self-check reads its whole file (a DOS .COM
file, the web page's .wasm): the 12-byte marker, then four bytes for the CRC-32 of the
whole file, computed with those four bytes counted as zero.

    file_digest.py FILE    patches FILE in place; fails unless it holds one marker

A program without the marker has no self-check; a marker that occurs twice would make
the check ambiguous.
"""
import sys
import zlib

MARKER = b"@MORV#DIGEST"


def patch_digest(image: bytearray) -> int:
    """Patches the slot in `image`; gives the number of markers found (patched if 1)."""
    count = image.count(MARKER)
    if count == 1:
        slot = image.find(MARKER) + len(MARKER)
        image[slot:slot + 4] = b"\0\0\0\0"
        crc = zlib.crc32(bytes(image)) & 0xFFFFFFFF
        image[slot:slot + 4] = crc.to_bytes(4, "little")
    return count


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: file_digest.py FILE")
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = bytearray(f.read())
    count = patch_digest(image)
    if count != 1:
        sys.exit(f"{path}: the digest marker occurs {count} times, not once")
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
