#!/usr/bin/env python3
"""Writes the register logs of tests/data/opl2-own-output/: rhythm mode switched on and off
while the five drums and the melodic voices of channels 7 and 8 sound.

    rhythm_switch_logs.py OUT_DIR

Channels 6-8 get feedback, FM or additive connections and all four waveforms; the drums
and the channels' own keys stay on across the switches, which come after odd and even
numbers of frames, so that HH's and TOM's op1 output history is in every state when its
slots go back to being melodic. The logs are the same bytes on every run.
"""
import os
import random
import sys

RHYTHM_SLOTS = (0x10, 0x11, 0x12, 0x13, 0x14, 0x15)  # BD1, HH, TOM, BD2, SD, TC


class Log:
    def __init__(self, name, comment):
        self.name = name
        self.lines = [f"# {name}: {line}" for line in comment]
        self.lines.append("# bus-paced: consecutive writes are >= 2 samples apart")
        self.sample = 0

    def write(self, reg, value, gap=2):
        self.lines.append(f"{self.sample} {reg:02x} {value:02x}")
        self.sample += max(gap, 2)

    def wait(self, samples):
        self.sample += samples

    def save(self, out_dir, length):
        if self.sample > length:
            sys.exit(f"{self.name}: {self.sample} samples of writes, more than {length}")
        self.lines.append(f"{length} end")
        with open(os.path.join(out_dir, self.name + ".log"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def voices(log, rnd):
    """Sustained voices on every slot of channels 6-8, feedback and waveforms on each."""
    for offset in RHYTHM_SLOTS:
        log.write(0x20 + offset, 0x20 | rnd.randrange(16) | (rnd.randrange(2) << 6))
        log.write(0x40 + offset, rnd.randrange(0x10))
        log.write(0x60 + offset, 0xF0 | rnd.randrange(4, 16))
        log.write(0x80 + offset, 0x03)  # SL 0, RR 3: still heard long after a key-off
        log.write(0xE0 + offset, rnd.randrange(4))
    for ch in (6, 7, 8):
        log.write(0xC0 + ch, (rnd.randrange(4, 8) << 1) | (1 if ch == 6 else 0))
        log.write(0xA0 + ch, rnd.randrange(256))


def keys(log, rnd, melodic):
    for ch in (6, 7, 8):
        log.write(0xB0 + ch, (0x20 if melodic and ch != 6 else 0) | (rnd.randrange(2, 6) << 2) | rnd.randrange(4))


def switches(log, rnd, end, test_bit):
    """Rhythm off and on again, after odd and even waits, with a change now and then."""
    on = True
    while log.sample < end:
        log.wait(rnd.choice((0, 1, 2, 3, 5, 8, 13, 40, 101, 300, rnd.randrange(700))))
        on = not on
        log.write(0xBD, (0x20 | rnd.randrange(1, 32)) if on else rnd.choice((0x00, 0x1F, 0xC0 | rnd.randrange(32))))
        change = rnd.randrange(8)
        if change == 0:
            log.write(0xC0 + rnd.randrange(6, 9), rnd.randrange(16))
        elif change == 1:
            log.write(0xE0 + rnd.choice(RHYTHM_SLOTS), rnd.randrange(4))
        elif change == 2:
            ch = rnd.randrange(7, 9)
            log.write(0xA0 + ch, rnd.randrange(256))
            log.write(0xB0 + ch, 0x20 | rnd.randrange(32))
        elif change == 3:
            log.write(0x40 + rnd.choice(RHYTHM_SLOTS), rnd.randrange(0x18))
        if test_bit and rnd.randrange(3) == 0:
            log.write(0x01, 0xA0 if rnd.randrange(2) else 0x20, rnd.choice((2, 3, 4, 7, 30)))


def make(out_dir, name, comment, seed, length, melodic, test_bit):
    rnd = random.Random(seed)
    log = Log(name, comment)
    log.write(0x01, 0x20)
    voices(log, rnd)
    keys(log, rnd, melodic)
    log.write(0xBD, 0x3F)
    log.wait(200)
    switches(log, rnd, length - 3000, test_bit)
    log.write(0xBD, 0x00)  # the last switch heard to its end
    log.save(out_dir, length)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    make(out, "rhythm_switched", [
        "rhythm mode on and off after odd and even waits, the five drums keyed and",
        "channels 7 and 8 keyed as melodic voices, feedback, FM and the four waveforms",
    ], 1, 24000, True, False)
    make(out, "rhythm_drums_only", [
        "rhythm mode on and off with only the drum keys on channels 7 and 8 (their own",
        "keys come and go with the changes), feedback and waveforms on every slot",
    ], 2, 24000, False, False)
    make(out, "rhythm_test_bit", [
        "rhythm mode on and off as in rhythm_switched, with test bit 7 of register 01h",
        "set and cleared between the switches (LFOs held, ones into the noise register)",
    ], 3, 24000, True, True)


if __name__ == "__main__":
    main()
