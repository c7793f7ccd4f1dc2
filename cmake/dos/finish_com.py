#!/usr/bin/env python3
"""Turns a linked DOS image (ELF) into a .COM file, patches its digest slot and reports
its size.

The digest slot is a 12-byte marker and four bytes for the CRC-32 of the whole file,
computed with those four bytes counted as zero. A program without the marker has no
self-check; a marker that occurs twice would make the check ambiguous and fails the build.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "digest"))
from file_digest import patch_digest  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objcopy", default="objcopy")
    parser.add_argument("--goal", type=int, default=0, help="size goal in bytes")
    parser.add_argument("elf")
    parser.add_argument("com")
    args = parser.parse_args()

    subprocess.run([args.objcopy, "-O", "binary", args.elf, args.com], check=True)
    with open(args.com, "rb") as f:
        image = bytearray(f.read())

    count = patch_digest(image)
    if count > 1:
        sys.exit(f"{args.com}: the digest marker occurs {count} times")
    if count == 1:
        with open(args.com, "wb") as f:
            f.write(image)

    name = os.path.basename(args.com)
    size = len(image)
    verdict = ""
    if args.goal:
        verdict = "within" if size <= args.goal else "OVER"
        verdict = f" ({verdict} the goal of {args.goal} bytes)"
    digest = ", digest patched" if count == 1 else ""
    print(f"-- DOS size: {name} {size} bytes{verdict}{digest}")


if __name__ == "__main__":
    main()
