#!/usr/bin/env python3
"""Packs one OPL2 reference vector into NAME.tar.xz for tests/data/opl2-vectors/.

    pack_vector.py SOURCE_DIR NAME OUT_DIR            the log, both outputs and the status
    pack_vector.py SOURCE_DIR NAME OUT_DIR --blocks   the log, the status and NAME.blocks

NAME.blocks stands for the two outputs of a long vector: a 64-bit FNV-1a digest of every
block of 4,096 samples of NAME.pcm and of NAME.lin.pcm (over the files' bytes; the last
block may be shorter). The archive is the same bytes for the same files.
"""
import io
import lzma
import os
import sys
import tarfile

BLOCK_SAMPLES = 4096


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def blocks_text(name, pcm, lin):
    if len(pcm) != len(lin) or len(pcm) % 2:
        sys.exit(f"{name}: the two outputs differ in length")
    lines = [
        f"# {name}: FNV-1a 64 of every block of {BLOCK_SAMPLES} samples of {name}.pcm and",
        f"# {name}.lin.pcm, over the files' bytes; the last block may be shorter.",
        "# <first sample> <pcm digest> <lin.pcm digest>",
    ]
    step = 2 * BLOCK_SAMPLES
    for start in range(0, len(pcm), step):
        lines.append(f"{start // 2} {fnv1a64(pcm[start:start + step]):016x} "
                     f"{fnv1a64(lin[start:start + step]):016x}")
    return ("\n".join(lines) + "\n").encode()


def main():
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "--blocks"):
        sys.exit(__doc__)
    source, name, out = sys.argv[1:4]
    blocks = len(sys.argv) == 5

    def read(suffix):
        with open(os.path.join(source, name + suffix), "rb") as f:
            return f.read()

    members = {name + ".log": read(".log"), name + ".status": read(".status")}
    if blocks:
        members[name + ".blocks"] = blocks_text(name, read(".pcm"), read(".lin.pcm"))
    else:
        members[name + ".pcm"] = read(".pcm")
        members[name + ".lin.pcm"] = read(".lin.pcm")
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for member in sorted(members):
            info = tarfile.TarInfo(member)
            info.size = len(members[member])
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(members[member]))
    with open(os.path.join(out, name + ".tar.xz"), "wb") as f:
        f.write(lzma.compress(packed.getvalue(), preset=9 | lzma.PRESET_EXTREME))


if __name__ == "__main__":
    main()
