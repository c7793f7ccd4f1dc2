#!/usr/bin/env python3
"""Does ADINTRO.COM keep 70 frames a second in DOSBox?

Runs the intro in headless DOSBox (tests/dos/ci.conf, `cycles=fixed 20000` unless told
otherwise) until TICKS.COM puts a key in the queue, and counts the frames that FRAME.COM
saw between the first and the last frame, against the BIOS tick count (18.2065 ticks a
second):

    bench/dos/fps.py --dos build/dos [--ticks 182] [--cycles 20000 40000 ...]

A frame is paced by the vertical retrace (70 a second); a frame whose work takes longer
than one refresh waits for the next retrace, so the rate drops to 35, 23.3, ...
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "dos"))
import dosbox  # noqa: E402

TICKS_PER_SECOND = 1193182 / 65536
REFRESH_HZ = 70
# mode 13h on a VGA: a 25.175 MHz dot clock, 800 dots a line, 449 lines a frame
VGA_REFRESH_HZ = 25175000 / (800 * 449)


def measure(machine, program, ticks, cycles, sound_card):
    conf = {"cpu": {"cycles": f"fixed {cycles}"}}
    if not sound_card:
        conf["sblaster"] = {"sbtype": "none", "oplmode": "auto"}
    run = machine.run({"ADINTRO.COM": program}, [f"TICKS {ticks} 1C0D", "FRAME", "ADINTRO"],
                      conf=conf)
    frame = run.frame()
    elapsed_ticks = frame.last_tick - frame.first_tick
    if frame.frames < 2 or elapsed_ticks <= 0:
        raise dosbox.RunError(f"only {frame.frames} frames seen")
    fps = (frame.frames - 1) * TICKS_PER_SECOND / elapsed_ticks
    # the tick count is read at the frames, so the span is known to within one tick
    refreshes = elapsed_ticks / TICKS_PER_SECOND * VGA_REFRESH_HZ
    missed = max(0.0, refreshes - (frame.frames - 1) - VGA_REFRESH_HZ / TICKS_PER_SECOND)
    return frame.frames, elapsed_ticks, fps, missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dos", required=True, help="folder with ADINTRO.COM and helpers/")
    parser.add_argument("--ticks", type=int, default=182, help="run length in timer ticks")
    parser.add_argument("--cycles", type=int, nargs="+", default=[20000])
    parser.add_argument("--without-sound-card", action="store_true",
                        help="also measure with no AdLib (the tick then writes no chip)")
    args = parser.parse_args()
    machine = dosbox.Machine(os.path.join(args.dos, "helpers"), timeout_s=args.ticks // 18 + 60)
    program = os.path.join(args.dos, "ADINTRO.COM")
    runs = [(cycles, True) for cycles in args.cycles]
    if args.without_sound_card:
        runs += [(cycles, False) for cycles in args.cycles]
    for cycles, sound_card in runs:
        frames, ticks, fps, missed = measure(machine, program, args.ticks, cycles, sound_card)
        kept = "keeps" if missed < 1 else "does NOT keep"
        card = "OPL2" if sound_card else "no sound card"
        print(f"cycles=fixed {cycles}, {card}: {frames} frames over {ticks} ticks = {fps:.1f} fps, "
              f"at least {missed:.0f} refreshes without a frame; "
              f"ADINTRO.COM {kept} {REFRESH_HZ} frames per second")
    return 0


if __name__ == "__main__":
    sys.exit(main())
