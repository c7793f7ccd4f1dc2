#!/usr/bin/env python3
"""Live benchmark of adintro: frame rate, frame-period spread, CPU use, sound buffers.

Runs the real program for a while (10 s unless told otherwise) in two set-ups:
  offscreen  SDL's offscreen video driver and disk audio driver (no X server): the
             program's own work;
  xvfb       a real window in Xvfb, disk audio: the X server renders in software, and
             its CPU time is reported beside the program's.
The program is ended by the window itself: MORV_RUN_SECONDS=N makes it type Esc after N
seconds, so the run ends normally and writes its logs (MORV_FRAME_LOG, MORV_SOUND_LOG).

Usage: live_bench.py [--binary build/bin/adintro] [--seconds 10] [--only offscreen|xvfb]
                     [--render-driver NAME] [--audio-driver disk|none|...]
                     [--window WxH] [--fullscreen] [--screen WxH]

--render-driver opengl asks for SDL's OpenGL renderer, so that the picture is scaled on
the graphics card's path even where the only OpenGL is a software one (llvmpipe): its
threads then stand in for the card, and the main thread's time is the program's own plus
what the OpenGL library does there (sending the finished picture to the X server).
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FRAME_PERIOD_MS = 1000.0 * 800 * 449 / 25175000  # 14.268 ms, 70.086 Hz
CLK_TCK = os.sysconf("SC_CLK_TCK")
WARM_UP_S = 2.0


# What each thread of the program is, by the name it gives itself (the main thread keeps
# the program's name, and is reported as "main"). SDL names its sound thread SDLAudioP<n>.
THREAD_ROLES = {
    "main": "the window",
    "program": "the intro's own",
    "timer-tick": "the timer tick without a sound device",
    "signals": "Ctrl-C and signals",
    "terminal-keys": "the keys typed in the terminal",
    "screenshots": "Print Screen's pictures",
    "SDLAudio": "the sound callback",
    "llvmpipe-*": "the software OpenGL's workers: the stand-in graphics card",
}


def thread_role(name):
    for prefix, role in THREAD_ROLES.items():
        if name.startswith(prefix):
            return role
    return None


def thread_times(pid):
    """CPU seconds of each thread of a process, by thread name (the scheduler's count, in
    nanoseconds; threads of one name added up)."""
    times = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    cpu = int(f.read().split()[0]) / 1e9
            except (OSError, ValueError, IndexError):
                continue
            # The software OpenGL's worker threads (llvmpipe-0, -1, ...) together.
            key = "main" if tid == str(pid) else re.sub(r"^llvmpipe-\d+$", "llvmpipe-*", name)
            times[key] = times.get(key, 0.0) + cpu
    except OSError:
        pass
    return times


def thread_count_and_memory(pid):
    """The number of threads of a process and its peak resident memory (kB)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f.read().splitlines() if ":" in line)
        return int(status["Threads"]), int(status["VmHWM"].split()[0])
    except (OSError, KeyError, ValueError):
        return None


def process_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        fields = stat[stat.rindex(")") + 2:].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except OSError:
        return None


def spread(values):
    values = sorted(values)
    n = len(values)
    pick = lambda q: values[min(n - 1, int(q * (n - 1) + 0.5))]
    return {
        "mean": statistics.fmean(values), "sd": statistics.pstdev(values),
        "min": values[0], "p1": pick(0.01), "median": pick(0.5), "p99": pick(0.99), "max": values[-1],
        "within_1ms": sum(1 for v in values if abs(v - FRAME_PERIOD_MS) <= 1.0) / n,
    }


def report_periods(label, stamps):
    periods = [(b - a) / 1e6 for a, b in zip(stamps, stamps[1:])]
    if len(periods) < 2:
        print(f"  {label}: too few frames")
        return
    s = spread(periods)
    fps = (len(stamps) - 1) / ((stamps[-1] - stamps[0]) / 1e9)
    print(f"  {label}: {fps:.2f} frames/s; period mean {s['mean']:.3f} ms, sd {s['sd']:.3f} ms, "
          f"min {s['min']:.2f}, 1% {s['p1']:.2f}, median {s['median']:.2f}, 99% {s['p99']:.2f}, "
          f"max {s['max']:.2f} ms; {100 * s['within_1ms']:.1f}% within 14.27 +/- 1 ms")


def run(args, label, env_extra, xvfb_pid=None):
    work = tempfile.mkdtemp(prefix="live-bench-")
    frame_log = os.path.join(work, "frames.log")
    sound_log = os.path.join(work, "sound.log")
    env = dict(os.environ)
    env.update(env_extra)
    env.update({
        # "none" names no driver: no sound device opens, and the intro runs in silence.
        "SDL_AUDIODRIVER": args.audio_driver, "SDL_DISKAUDIOFILE": "/dev/null",
        "MORV_RUN_SECONDS": str(args.seconds), "MORV_FRAME_LOG": frame_log, "MORV_SOUND_LOG": sound_log,
    })
    if args.render_driver:
        env["SDL_RENDER_DRIVER"] = args.render_driver
    out = open(os.path.join(work, "output.txt"), "wb")
    command = [args.binary]
    if args.window:
        command += ["--window", args.window]
    if args.fullscreen:
        command += ["--fullscreen"]
    xvfb_before = process_time(xvfb_pid) if xvfb_pid else None
    start = time.monotonic()
    start_ns = time.monotonic_ns()  # the same clock as the frame log's
    # A session of its own: no controlling terminal, so the screen text goes to stderr.
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                            start_new_session=True)
    threads = {}
    most_threads, peak_kb = 0, 0
    # The process's CPU time once started up (from WARM_UP_S on): what running costs,
    # without loading the libraries and checking the program file.
    warm = None
    deadline = start + args.seconds + 20
    ended = None
    while ended is None:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            ended = (status, usage)
            break
        if time.monotonic() > deadline:
            print(f"{label}: the program did not end by itself; killed")
            proc.kill()
            _, status, usage = os.wait4(proc.pid, 0)
            ended = (status, usage)
            break
        if time.monotonic() - start < args.seconds - 0.3:
            counts = thread_count_and_memory(proc.pid)
            if counts:
                most_threads, peak_kb = max(most_threads, counts[0]), max(peak_kb, counts[1])
            sample = thread_times(proc.pid)
            if sample:
                threads = sample
                now = time.monotonic() - start
                if warm is None and now >= WARM_UP_S:
                    warm = (now, sum(sample.values()), sample)
                last = (now, sum(sample.values()), sample)
        time.sleep(0.05)
    status, usage = ended
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    xvfb_after = process_time(xvfb_pid) if xvfb_pid else None
    out.close()

    print(f"== {label}")
    usage_cpu = usage.ru_utime + usage.ru_stime
    print(f"  exit code {proc.returncode}, {wall:.2f} s")
    try:
        with open(frame_log) as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    if lines:
        print(f"  {lines[0].lstrip('# ')}")
        frames = [tuple(int(x) for x in line.split()) for line in lines[1:] if line and not line.startswith("#")]
        if frames:
            print(f"  start-up: the first picture shown {(frames[0][3] - start_ns) / 1e6:.0f} ms after launch")
        # The first pictures come while the program starts up (mode set, probe).
        frames = frames[5:]
        report_periods("presented", [f[3] for f in frames])
        report_periods("retraces shown", [f[0] for f in frames])
        if frames:
            for name, a, b in (("retrace to present", 0, 3), ("draw", 1, 2), ("show", 2, 3)):
                s = spread([(f[b] - f[a]) / 1e6 for f in frames])
                print(f"  {name}: mean {s['mean']:.3f} ms, median {s['median']:.3f} ms, 99% {s['p99']:.3f} ms, "
                      f"max {s['max']:.3f} ms")
            per_s = len(frames) / ((frames[-1][3] - frames[0][3]) / 1e9)
            for name, a, b in (("draw", 1, 2), ("show", 2, 3)):
                mean = statistics.fmean((f[b] - f[a]) / 1e9 for f in frames)
                print(f"  {name}: {100 * mean * per_s:.2f}% of one core (wall time on the main thread)")
            own = spread([f[4] / 1e6 for f in frames])
            print(f"  own pixel work (scaling on the CPU, or the colours for the card's upload): "
                  f"mean {own['mean']:.3f} ms, 99% {own['p99']:.3f} ms a picture")
    else:
        print("  no frame log")
    print(f"  CPU: {usage_cpu:.2f} s in {wall:.2f} s = {100 * usage_cpu / wall:.2f}% of one core "
          f"(user {usage.ru_utime:.2f} s, system {usage.ru_stime:.2f} s)")
    if warm is not None and last[0] > warm[0] + 1:
        print(f"  CPU from {WARM_UP_S:.0f} s on: {100 * (last[1] - warm[1]) / (last[0] - warm[0]):.2f}% of one core "
              f"(at the clock tick's resolution, 1/{CLK_TCK} s)")
    print(f"  threads: {most_threads} at most; peak resident memory {peak_kb / 1024:.1f} MB")
    if threads:
        # Each thread alone, % of one core: over the run (its start-up too) and from
        # WARM_UP_S on.
        to = last[0]
        print(f"  by thread, % of one core (0 to {to:.1f} s; {WARM_UP_S:.0f} to {to:.1f} s):")
        for name, cpu in sorted(threads.items(), key=lambda kv: -kv[1]):
            if cpu < 0.0005:
                continue
            since = ""
            if warm is not None and last[0] > warm[0] + 1:
                since = f"; {100 * (cpu - warm[2].get(name, 0.0)) / (last[0] - warm[0]):.2f}%"
            role = thread_role(name)
            print(f"    {name}{f' ({role})' if role else ''}: {cpu:.3f} s = {100 * cpu / to:.2f}%{since}")
    if xvfb_before is not None and xvfb_after is not None:
        x = xvfb_after - xvfb_before
        print(f"  Xvfb: {x:.2f} s = {100 * x / wall:.2f}% of one core")
    try:
        with open(sound_log) as f:
            sound = dict(line.split(None, 1) for line in f.read().splitlines() if line)
        print(f"  sound: {sound['driver'].strip()} {sound['rate_hz'].strip()} Hz x{sound['channels'].strip()}, "
              f"buffer {sound['buffer_frames'].strip()} frames ({sound['buffer_ms'].strip()} ms), "
              f"{sound['callbacks'].strip()} callbacks, short buffers {sound['short_buffers'].strip()}, "
              f"late callbacks {sound['late_callbacks'].strip()}, longest gap {sound['longest_gap_ms'].strip()} ms, "
              f"latency mean {sound['latency_ms_mean'].strip()} ms, max {sound['latency_ms_max'].strip()} ms "
              f"(plus the driver's own)")
    except (OSError, KeyError, ValueError):
        print("  no sound log (no sound device opened)")
    shutil.rmtree(work, ignore_errors=True)


def start_xvfb(screen):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    return xvfb, ":" + number.decode().strip()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(here, "..", "..", "build", "bin", "adintro"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--only", choices=["offscreen", "xvfb"])
    parser.add_argument("--render-driver", help="SDL render driver to ask for (SDL_RENDER_DRIVER)")
    parser.add_argument("--audio-driver", default="disk",
                        help="SDL audio driver (SDL_AUDIODRIVER); 'none' for no sound device")
    parser.add_argument("--window", help="the window's size at start (adintro --window WxH)")
    parser.add_argument("--fullscreen", action="store_true", help="start in full screen (adintro --fullscreen)")
    parser.add_argument("--screen", default="1280x1024", help="the Xvfb screen's size (default 1280x1024)")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no program at {args.binary}: build it first")
    if args.only in (None, "offscreen"):
        env = {"SDL_VIDEODRIVER": "offscreen"}
        env.pop("DISPLAY", None)
        run(args, f"offscreen video, {args.audio_driver} audio", env)
    if args.only in (None, "xvfb"):
        if not shutil.which("Xvfb"):
            print("== xvfb: Xvfb is not installed; skipped")
            return
        xvfb, display = start_xvfb(args.screen)
        try:
            run(args, f"window in Xvfb ({display}), {args.audio_driver} audio", {"DISPLAY": display, "SDL_VIDEODRIVER": "x11"},
                xvfb_pid=xvfb.pid)
        finally:
            xvfb.send_signal(signal.SIGTERM)
            try:
                xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()


if __name__ == "__main__":
    main()
