#!/usr/bin/env python3
"""The DOS programs in DOSBox.

Each case runs one headless DOSBox (tests/dos/ci.conf) on a fresh folder that holds the
program, our test helpers (tools/dos-helpers, built with the programs) and the case's
files, and judges what the run leaves there: the exit code (RC.COM), the text screen
(SCREEN.COM), the last mode 13h frame with its DAC (FRAME.COM), the interrupt vectors
before and after (VECTORS.COM), a log of the file calls with an injected failure
(DOSHOOK.COM), the files themselves and the sound DOSBox mixed.

    tests/dos/run_tests.py --dos build/dos [--hosted-setconv build/bin/setconv] [-k NAME] [--logs DIR]

Prints one PASS or FAIL line per case and ends with "N passed, N failed"; the exit code
is 1 when a case failed. What the programs of a case write (DOSBox, the hosted setconv,
the compiler) goes to that case's log, shown under its FAIL line when it fails
(--logs DIR keeps every log).
"""
import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

# ---- the programs' texts -------------------------------------------------------------
MSG_START_HERE = "Bitte dieses Programm in dem Verzeichniss starten,"
MSG_SET_MISSING = "in dem sich die Datei KVT&ROD.SET befindet."
MSG_CFG_MISSING = "in dem sich die Datei KVT&ROD.CFG befindet."
MSG_NOTES = [
    "Achten Sie bitte darauf, vor dem ersten Programmstart neu zu Konfigurieren.",
    "Ein Aufruf des Programmes KVT&CFG ist leidergottes unvermeidbar.",
    "Achten Sie im Speziellen auf die Einstellungen in den einzelnen FileAreas",
    "BANNER und WERBUNG, die nun ma\u00dfgeblich aus dem Hauptmen\u00fc bestimmt werden.",
]
CLOSING_1 = "  MORV BBS   newest SHARE & FREEWARE"
CLOSING_2_PREFIX = "  Call now : "
REPORT = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")

SET_BYTES, CFG_BYTES, CONFIG_BYTES = 5684, 1280, 13874
SET, CFG, OLD, CONFIG, TEMP = "KVT&ROD.SET", "KVT&ROD.CFG", "KVT&ROD.OLD", "CONFIG.KVT", "CONFIG.$$$"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


# ---- fixtures ------------------------------------------------------------------------
def old_records(seed, set_extra=0, cfg_extra=0):
    """Two old settings files of random bytes with sensible string lengths."""
    rng = random.Random(seed)
    set_record = bytearray(rng.randrange(256) for _ in range(SET_BYTES + set_extra))
    cfg_record = bytearray(rng.randrange(256) for _ in range(CFG_BYTES + cfg_extra))
    for slot in [48 + 256 * k for k in range(10)] + [5171, 5428]:
        set_record[slot] = rng.randrange(256)
    return bytes(set_record), bytes(cfg_record)


class Context:
    def __init__(self, dos_dir, hosted_setconv, keep):
        self.dos_dir = dos_dir
        self.hosted_setconv = hosted_setconv
        self.keep = keep
        self.machine = dosbox.Machine(os.path.join(dos_dir, "helpers"), keep=keep)
        self.log_path = None

    def program(self, name):
        return os.path.join(self.dos_dir, name)

    def start_case(self, log_path):
        """What the case's programs write goes to `log_path` from here."""
        self.log_path = log_path
        self.machine.log_path = log_path

    def quiet(self, command, **options):
        """Runs a program with its output in the case's log; in a session of its own, so
        that a program that writes on its terminal (the hosted setconv's text screen)
        writes there too, not between the runner's lines."""
        with dosbox.open_log(self.log_path) as log:
            return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  start_new_session=True, **options)

    def hosted_config(self, set_bytes, cfg_bytes):
        """CONFIG.KVT as the hosted build makes it from the same two files."""
        check(self.hosted_setconv and os.path.exists(self.hosted_setconv),
              "the hosted setconv is not built (pass --hosted-setconv)")
        with tempfile.TemporaryDirectory() as folder:
            for name, data in ((SET, set_bytes), (CFG, cfg_bytes)):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            self.quiet([self.hosted_setconv], cwd=folder, timeout=60)
            path = os.path.join(folder, CONFIG)
            check(os.path.exists(path), "the hosted setconv made no CONFIG.KVT")
            with open(path, "rb") as f:
                return f.read()


# ---- setconv -------------------------------------------------------------------------
def run_setconv(ctx, files, fault=None, redirect=False):
    lines = []
    if fault is not None:
        lines.append(("DOSHOOK " + fault).rstrip())
    lines.append("SETCONV > OUT.TXT" if redirect else "SETCONV")
    lines += ["RC", "SCREEN"]
    return ctx.machine.run({"SETCONV.COM": ctx.program("SETCONV.COM"), **files}, lines)


def check_messages(run, expected):
    """The messages stand on the screen one a row from the cursor's start row, in the
    attribute the screen had at start (7 after CLS)."""
    screen = run.screen()
    rows = screen.text_rows()
    # CLS leaves the cursor on row 0; the batch echoes nothing (ECHO OFF).
    for i, text in enumerate(expected):
        check_equal(rows[i].rstrip(), text, f"screen row {i}")
        if text:
            check_equal(screen.attribute(0, i), 0x07, f"attribute on row {i}")
    check_equal(screen.cursor, (0, len(expected)), "cursor after the messages")


def case_setconv_missing_files(ctx):
    """An empty folder, then one with only KVT&ROD.SET: the two-line message, exit code
    0, no file touched."""
    run = run_setconv(ctx, {})
    check_equal(run.exit_code(), 0, "exit code, empty folder")
    check_messages(run, [MSG_START_HERE, MSG_SET_MISSING])
    check_equal(run.data_files(), {}, "files left in the empty folder")

    set_bytes, _ = old_records(1)
    run = run_setconv(ctx, {SET: set_bytes})
    check_equal(run.exit_code(), 0, "exit code, KVT&ROD.CFG missing")
    check_messages(run, [MSG_START_HERE, MSG_CFG_MISSING])
    check_equal(run.data_files(), {SET: set_bytes}, "files left")


def case_setconv_screen_output(ctx):
    """The screen text output at the bottom row scrolls the screen up and blanks the new
    row; it writes in the attribute found under the cursor at start, blink bit cleared."""
    echoes = [f"ECHO line {n:02}" for n in range(1, 31)]
    run = ctx.machine.run({"SETCONV.COM": ctx.program("SETCONV.COM")},
                          echoes + ["VIDEO A9E", "SETCONV", "RC", "SCREEN"])
    check_equal(run.exit_code(), 0, "exit code")
    screen = run.screen()
    rows = [row.rstrip() for row in screen.text_rows()]
    check_equal(rows[:22], [f"line {n:02}" for n in range(9, 31)], "rows scrolled up")
    check_equal(rows[22:], [MSG_START_HERE, MSG_SET_MISSING, ""], "the messages")
    check_equal(screen.cursor, (0, 24), "cursor")
    for row in (22, 23, 24):
        check_equal(screen.attribute(0, row), 0x1E, f"attribute on row {row}")
    check_equal(screen.attribute(79, 24), 0x1E, "attribute of the blanked row")


def case_setconv_converts(ctx):
    """Two valid old files (longer than their records) and an earlier CONFIG.KVT: the new
    record is byte for byte the hosted build's; the old files are gone; the empty line
    and the four notes; exit code 0. On the way LPT1 is opened for writing, switched to
    raw mode and never written, and the record reaches CONFIG.KVT through a committed
    temporary file."""
    set_bytes, cfg_bytes = old_records(2, set_extra=300, cfg_extra=20)
    run = run_setconv(ctx, {SET: set_bytes, CFG: cfg_bytes, CONFIG: b"earlier" * 100},
                      fault="")
    check_equal(run.exit_code(), 0, "exit code")
    files = run.data_files()
    check_equal(sorted(files), [CONFIG], "files left")
    expected = ctx.hosted_config(set_bytes[:SET_BYTES], cfg_bytes[:CFG_BYTES])
    check_equal(len(files[CONFIG]), CONFIG_BYTES, "CONFIG.KVT size")
    check(files[CONFIG] == expected, "CONFIG.KVT differs from the hosted build's")
    check_equal(files[CONFIG][13362:13362 + 256][:1 + cfg_bytes[0]],
                cfg_bytes[:1 + cfg_bytes[0]], "CfgText1 in CONFIG.KVT")
    check_messages(run, [""] + MSG_NOTES)

    calls = run.dos_log()
    opens = [c for c in calls if c.ah == 0x3D and c.name == "LPT1"]
    check_equal(len(opens), 1, "opens of LPT1")
    check(opens[0].al == 1 and not opens[0].carry, "LPT1 opened for writing")
    printer = opens[0].ax
    raw = [c for c in calls if c.ah == 0x44 and c.al == 1 and c.bx == printer]
    check(len(raw) == 1 and raw[0].dx & 0x20 and raw[0].dx >> 8 == 0,
          "the printer's handle set to raw mode")
    check(not any(c.ah == 0x40 and c.bx == printer for c in calls), "nothing written to LPT1")

    create = next(i for i, c in enumerate(calls) if c.ah == 0x3C)
    check_equal(calls[create].name, TEMP, "the record's first file")
    handle = calls[create].ax
    steps = [(c.ah, c.bx if c.ah in (0x40, 0x68, 0x3E) else c.name)
             for c in calls[create + 1:] if c.ah in (0x40, 0x68, 0x3E, 0x56)]
    check_equal(steps[:3], [(0x40, handle), (0x68, handle), (0x3E, handle)],
                "write, commit, close")
    check((0x56, TEMP) in steps[3:], "then the complete record renamed into place")
    rename = next(c for c in calls if c.ah == 0x56 and c.name == TEMP)
    check_equal(rename.name2, CONFIG, "the temporary file's new name")


def case_setconv_without_commit(ctx):
    """A DOS older than 3.3 has no commit (function 68h answers 1): the record goes to
    disk by closing a duplicate of its handle, and the conversion succeeds."""
    set_bytes, cfg_bytes = old_records(4)
    run = run_setconv(ctx, {SET: set_bytes, CFG: cfg_bytes}, fault="68 * E1")
    check_equal(run.exit_code(), 0, "exit code")
    check_equal(run.data_files(), {CONFIG: ctx.hosted_config(set_bytes, cfg_bytes)},
                "files left")
    calls = run.dos_log()
    commit = next(i for i, c in enumerate(calls) if c.ah == 0x68)
    dup = calls[commit + 1]
    check(dup.ah == 0x45 and dup.bx == calls[commit].bx and not dup.carry,
          f"the handle duplicated after the commit failed: {dup}")
    check(calls[commit + 2].ah == 0x3E and calls[commit + 2].bx == dup.ax,
          "the duplicate closed")


def case_setconv_failures(ctx):
    """Failed file steps: the run-time error report on standard output, the error number
    as exit code, and the files as each failing step leaves them. DOSBox cannot make a
    file read-only, a disk full or a device fail, so DOSHOOK makes the DOS call fail as
    DOS would."""
    set_bytes, cfg_bytes = old_records(3)
    earlier = b"earlier settings " * 40
    complete = ctx.hosted_config(set_bytes, cfg_bytes)
    renamed = {OLD: set_bytes, CFG: cfg_bytes}
    # name, files, fault (DOSHOOK), exit code, files left
    table = [
        ("leftover KVT&ROD.OLD", {SET: set_bytes, CFG: cfg_bytes, OLD: b"old"}, None, 5,
         {SET: set_bytes, CFG: cfg_bytes, OLD: b"old"}),
        # A directory passes the search for KVT&ROD.SET, but it is no file to rename.
        ("a directory named KVT&ROD.SET", {SET: None, CFG: cfg_bytes}, None, 5,
         {SET: None, CFG: cfg_bytes}),
        ("KVT&ROD.CFG of 1279 bytes", {SET: set_bytes, CFG: cfg_bytes[:1279]}, None, 100,
         {OLD: set_bytes, CFG: cfg_bytes[:1279]}),
        ("KVT&ROD.OLD of 5683 bytes", {SET: set_bytes[:5683], CFG: cfg_bytes}, None, 100,
         {OLD: set_bytes[:5683], CFG: cfg_bytes}),
        ("read-only KVT&ROD.CFG at the open", {SET: set_bytes, CFG: cfg_bytes},
         "3D KVT&ROD.CFG E5", 5, renamed),
        # DOSBox has no read-only files: the refusal comes when CONFIG.KVT is to step aside.
        ("read-only CONFIG.KVT", {SET: set_bytes, CFG: cfg_bytes, CONFIG: earlier},
         "56 CONFIG.KVT E5", 5, {**renamed, CONFIG: earlier}),
        ("rename into place fails", {SET: set_bytes, CFG: cfg_bytes, CONFIG: earlier},
         "56 CONFIG.$$$ E5", 5, {**renamed, CONFIG: earlier}),
        ("disk full", {SET: set_bytes, CFG: cfg_bytes, CONFIG: earlier},
         "40 * S4096", 101, {**renamed, CONFIG: earlier}),
        ("write-protected disk", {SET: set_bytes, CFG: cfg_bytes}, "3C * C0", 150, renamed),
        ("drive not ready at the read", {SET: set_bytes, CFG: cfg_bytes}, "3F * C2", 152,
         renamed),
        ("read-only KVT&ROD.CFG at the delete", {SET: set_bytes, CFG: cfg_bytes},
         "41 KVT&ROD.CFG E5", 5, {**renamed, CONFIG: complete}),
        ("read-only KVT&ROD.OLD at the delete", {SET: set_bytes, CFG: cfg_bytes},
         "41 KVT&ROD.OLD E5", 5, {OLD: set_bytes, CONFIG: complete}),
    ]
    problems = []
    for name, files, fault, code, left in table:
        run = run_setconv(ctx, files, fault=fault, redirect=True)
        try:
            check_equal(run.exit_code(), code, "exit code")
            report = REPORT.match(run.file("OUT.TXT") or b"")
            check(report is not None, f"report on standard output: {run.file('OUT.TXT')!r}")
            check_equal(int(report.group(1)), code, "error number in the report")
            check_equal(run.data_files(), left, "files left")
            check(all(not row.strip() for row in run.screen().text_rows()),
                      "the report went to the screen despite the redirection")
            if fault and fault.split()[2].startswith("C"):
                injected = [c for c in run.dos_log() if c.injected]
                check(injected and injected[0].critical_answer == 3,
                      "the critical-error handler answered 'fail'")
        except Failure as failure:
            problems.append(f"{name}: {failure}")
    check(not problems, "; ".join(problems))


# ---- adintro -------------------------------------------------------------------------
LEFT_BARS = range(11, 100)
RIGHT_BARS = range(210, 299)
BAR_ROWS = range(152, 200)
DEFAULT_GREYS = [0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63]


def in_bar_area(x, y):
    if y not in BAR_ROWS:
        return False
    for block in (LEFT_BARS, RIGHT_BARS):
        if x in block and (x - block.start) % 10 != 9:
            return True
    return False


def check_frame(frame):
    """What a frame of the intro may hold: star points in the grey ramp, the banner's
    row 0 in the step's colour, the two blocks of bars in their areas."""
    px = frame.pixels
    stars = 0
    for y in range(200):
        for x in range(320):
            c = px[y * 320 + x]
            if c == 0 or in_bar_area(x, y):
                continue
            if y < 8 and x < 312 and frame.banner_step:
                check_equal(c, frame.banner_step, f"banner pixel ({x},{y})")
            elif 72 <= y < 88 and x < 312 and 41 <= frame.banner_step <= 60:
                pass  # the mailbox line and the networks
            else:
                check(16 <= c <= 31, f"pixel ({x},{y}) colour {c} is no star grey")
                stars += 1
    check(stars <= 256, f"{stars} star pixels")
    # the bars: window row j (from 1 at the bottom, row 200 - j) lit in 200 + j, from the
    # bottom up, the same in all nine columns of a bar, never above 45 rows
    heights = []
    for block in (LEFT_BARS, RIGHT_BARS):
        for slot in range(9):
            x0 = block.start + 10 * slot
            column = [px[(200 - j) * 320 + x0] for j in range(1, 49)]
            height = sum(1 for c in column if c)
            check(all(c == 200 + j for j, c in enumerate(column[:height], 1)) and
                  not any(column[height:]), f"bar at column {x0}: {column}")
            check(height <= 45 and height % 3 == 0, f"bar at column {x0} is {height} high")
            for x in range(x0 + 1, x0 + 9):
                check_equal([px[(200 - j) * 320 + x] for j in range(1, 49)], column,
                            f"bar columns {x0} and {x}")
            heights.append(height)
    # the right block mirrors the left one (a tick may fall between the two)
    left, right = heights[:9], heights[9:][::-1]
    check(sum(abs(a - b) for a, b in zip(left, right)) <= 27,
          f"bars of the blocks: {left} and {right}")
    return stars, heights


def check_dac(frame):
    for i in range(16):
        check_equal(frame.dac[16 + i], (DEFAULT_GREYS[i],) * 3, f"DAC entry {16 + i}")
    for e in range(200, 250):
        check_equal(frame.dac[e], (e - 186,) * 3, f"DAC entry {e}")


def adintro_files(ctx):
    return {"ADINTRO.COM": ctx.program("ADINTRO.COM")}


def check_closing_lines(screen):
    rows = screen.text_rows()
    check_equal(rows[0].rstrip(), "", "row 0")
    check_equal(rows[1].rstrip(), CLOSING_1, "row 1")
    check(rows[2].startswith(CLOSING_2_PREFIX) and len(rows[2].rstrip()) == 13 + 15,
          f"row 2: {rows[2].rstrip()!r}")
    for row in (1, 2):
        check_equal(screen.attribute(0, row), 0x07, f"attribute on row {row}")
    check_equal(screen.cursor, (0, 3), "cursor")


def case_adintro_key_waiting(ctx):
    """A key waiting at start: exactly one frame, with no banner line and no bar lit,
    then the start mode with the three closing lines on rows 0-2 (on the screen, even
    with standard output redirected), exit code 0, the key still queued, and the 1Bh
    and 1Ch vectors as before the run."""
    run = ctx.machine.run(adintro_files(ctx), [
        "KEYS 1E61", "FRAME", "VECTORS", "ADINTRO > OUT.TXT", "RC", "VECTORS", "SCREEN"])
    check_equal(run.exit_code(), 0, "exit code")
    check_equal(run.file("OUT.TXT"), b"", "standard output")
    frame = run.frame()
    check_equal(frame.frames, 1, "frames drawn")
    stars, heights = check_frame(frame)
    check(stars > 0, "no star drawn")
    check_dac(frame)
    screen = run.screen()
    check_equal(screen.mode, 3, "video mode after the run")
    check_closing_lines(screen)
    check_equal(screen.key, 0x1E61, "the key left in the queue")
    before, after = run.vectors()
    check_equal(after[0x1B], before[0x1B], "vector 1Bh")
    check_equal(after[0x1C], before[0x1C], "vector 1Ch")


def case_adintro_start_modes(ctx):
    """Started from a 50-row text screen the intro ends on 50 rows; started from a
    graphics mode it ends in mode 3. Both with the closing lines on rows 0-2."""
    for setup, mode, rows in (("VIDEO R50", 3, 50), ("VIDEO M12", 3, 25)):
        run = ctx.machine.run(adintro_files(ctx), [setup, "KEYS 1C0D", "ADINTRO", "RC", "SCREEN"])
        check_equal(run.exit_code(), 0, f"exit code after {setup}")
        screen = run.screen()
        check_equal((screen.mode, screen.rows), (mode, rows), f"screen after {setup}")
        check_closing_lines(screen)


def module_first_notes(ctx):
    """Pitches (Hz) of the notes struck in the first row that plays, from the module
    held in the built program: block and frequency number with the instrument's fine
    tune, times the carrier's frequency multiple."""
    module = ctx.machine.module_of(ctx.program("ADINTRO.COM"), ctx.dos_dir)
    semitones = [363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686]
    multiple = [0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15]
    pattern = module[1536]
    row = module[1587 + 1152 * pattern:][:18]
    pitches = []
    for channel in range(9):
        note = row[2 * channel]
        if 1 <= note <= 96:
            instrument = module[12 * channel:12 * channel + 12]
            block, semitone = divmod(note - 1, 12)
            fnum = semitones[semitone]
            fnum = (fnum & 0x300) | ((fnum + (instrument[11] >> 4)) & 0xFF)
            hz = fnum * 49716 / 2 ** (20 - block) * multiple[instrument[0] & 15]
            pitches.append(hz)
    return pitches


def goertzel_power(samples, rate, hz):
    w = 2 * math.pi * hz / rate
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def check_music(audio, pitches):
    rate = 44100
    mono = [(audio[i] + audio[i + 1]) / 2 for i in range(0, len(audio) - 1, 2)]
    onset = next((i for i, x in enumerate(mono) if abs(x) > 300), None)
    check(onset is not None, "the captured sound is silent")
    body = mono[onset:onset + rate]
    rms = math.sqrt(sum(x * x for x in body) / len(body))
    check(rms > 300, f"the music is too quiet (RMS {rms:.0f})")
    start = onset + rate // 50
    n = 8192
    window = [mono[start + i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    check(pitches, "no note in the first row")
    for hz in pitches:
        here = goertzel_power(window, rate, hz)
        near = max(goertzel_power(window, rate, hz * 2 ** (d / 12)) for d in (-1, 1))
        check(here > 8 * near, f"{hz:.1f} Hz is not a peak of the first notes "
                               f"({here:.3g} against {near:.3g} a semitone away)")


def case_adintro_runs(ctx):
    """A key after about three seconds: the last frame shows stars in the grey ramp, the
    banner's row 0 in the colour of its step and both blocks of bars inside their areas;
    the music sounds with the pitches of the module's first notes; exit code 0."""
    run = ctx.machine.run(adintro_files(ctx), [
        "TICKS 60 1C0D", "FRAME", "ADINTRO", "RC", "SCREEN"], audio=True)
    check_equal(run.exit_code(), 0, "exit code")
    frame = run.frame()
    check(frame.frames >= 22, f"only {frame.frames} frames in three seconds")
    check(frame.banner_step >= 1, "no banner step reached")
    stars, heights = check_frame(frame)
    check(stars >= 20, f"only {stars} star pixels")
    check(any(heights), "no bar lit while the music plays")
    banner = [frame.pixels[y * 320 + x] for y in range(8) for x in range(312)]
    check(banner.count(frame.banner_step) > 100, "no banner text on row 0")
    check_dac(frame)
    check_closing_lines(run.screen())
    check_music(run.audio(), module_first_notes(ctx))


def case_adintro_without_sound_card(ctx):
    """No AdLib at all: the probe gives up, the intro runs in silence with moving bars."""
    run = ctx.machine.run(adintro_files(ctx), [
        "TICKS 50 1C0D", "FRAME", "ADINTRO", "RC"], audio=True,
        conf={"sblaster": {"sbtype": "none", "oplmode": "auto"}})
    check_equal(run.exit_code(), 0, "exit code")
    _, heights = check_frame(run.frame())
    check(any(heights), "the bars stand still without a sound card")
    audio = run.audio()
    check(audio and max(abs(x) for x in audio) < 50, "sound without a sound card")


def case_adintro_ctrl_break(ctx):
    """Ctrl-Break raised in software as the keyboard BIOS raises it (an empty keystroke,
    then INT 1Bh): the start mode, "^C" on row 1, exit code 255, the keyboard drained,
    and the 1Bh and 1Ch vectors as before."""
    run = ctx.machine.run(adintro_files(ctx), [
        "TICKS 30 B", "VECTORS", "ADINTRO", "RC", "VECTORS", "SCREEN"])
    check_equal(run.exit_code(), 255, "exit code")
    screen = run.screen()
    rows = screen.text_rows()
    check_equal([row.rstrip() for row in rows[:3]], ["", "^C", ""], "rows 0-2")
    check_equal(screen.cursor, (0, 2), "cursor")
    check_equal(screen.key, None, "keystroke left in the queue")
    before, after = run.vectors()
    check_equal(after[0x1B], before[0x1B], "vector 1Bh")
    check_equal(after[0x1C], before[0x1C], "vector 1Ch")


def case_adintro_dos_ctrl_c(ctx):
    """Ctrl-C as DOS reports it (INT 23h) does not end the intro behind its back: it
    counts as a break, taken at the first closing line after a key ends the loop."""
    run = ctx.machine.run(adintro_files(ctx), [
        "TICKS 20 C", "TICKS 40 1C0D", "ADINTRO", "RC", "SCREEN"])
    check_equal(run.exit_code(), 255, "exit code")
    rows = run.screen().text_rows()
    check_equal([row.rstrip() for row in rows[:3]], ["", "^C", ""], "rows 0-2")


def case_adintro_self_check(ctx):
    """An altered copy of ADINTRO.COM (one byte of its module changed) refuses to run
    with exit code 1 and leaves the screen in text mode; the intact copy ran in the
    other cases."""
    with open(ctx.program("ADINTRO.COM"), "rb") as f:
        image = bytearray(f.read())
    image[-1] ^= 0x55
    run = ctx.machine.run({"ADINTRO.COM": bytes(image)}, [
        "KEYS 1C0D", "FRAME", "ADINTRO 2> ERR.TXT", "RC", "SCREEN"])
    check_equal(run.exit_code(), 1, "exit code")
    check(run.file("FRAME.BIN") is None, "the altered copy switched to mode 13h")
    check(b"altered" in (run.file("ERR.TXT") or b"") or
          any("altered" in row for row in run.screen().text_rows()),
          "no word of the failed self-check")


def case_startup(ctx):
    """The start-up and the compiler's helpers on their own (PROOF.COM): 64-bit division
    and remainder, x87 arithmetic, a zeroed .bss, constructors run, the exit code."""
    run = ctx.machine.run({}, ["PROOF", "RC", "SCREEN"])
    check_equal(run.exit_code(), 42, "exit code")
    fields = run.screen().text_rows()[0].split()
    check_equal(fields[:3], ["proof", "1FB87D085A09249", "1"], "64-bit division")
    # DOSBox's x87 on amd64 keeps only a double's 53 bits
    check(abs(int(fields[3]) - 1414213562373095049) < 2000, f"sqrtl(2): {fields[3]}")
    check_equal(fields[4:], ["1", "1"], "zeroed .bss and constructors")


def case_linker_script_refuses(ctx):
    """The .COM linker script fails the link of an image whose data and stack pass one
    segment, and of one that calls a helper nobody supplies; a fitting one links."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform",
                          "dos", "com.ld")
    # name: (start-up code, .bss bytes)
    sources = {
        "fits": ("ret", 0x9000),
        "too big": ("ret", 0xE000),
        "missing helper": ("calll __udivdi3", 16),
    }
    outcomes = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, (code, bss) in sources.items():
            source = os.path.join(folder, "t.S")
            with open(source, "w") as f:
                f.write(f".code16\n.section .startup,\"ax\"\n.globl _start\n"
                        f"_start: movw $big, %ax\n{code}\n"
                        f".section .bss.big,\"aw\",@nobits\nbig: .skip {bss}\n")
            ctx.quiet(["gcc", "-m16", "-c", source, "-o", source + ".o"], check=True)
            link = subprocess.run(["ld", "-m", "elf_i386", "-nostdlib", "--gc-sections",
                                   "--no-warn-rwx-segments", "-T", script, source + ".o",
                                   "-o", source + ".elf"], capture_output=True, text=True)
            outcomes[name] = (link.returncode == 0, link.stderr)
    check(outcomes["fits"][0], f"a fitting image fails to link: {outcomes['fits'][1]}")
    check(not outcomes["too big"][0] and "64 KB" in outcomes["too big"][1],
          f"an image over 64 KB links: {outcomes['too big'][1]}")
    check(not outcomes["missing helper"][0] and "__udivdi3" in outcomes["missing helper"][1],
          "a missing helper links")


CASES = [
    case_linker_script_refuses,
    case_startup,
    case_setconv_missing_files,
    case_setconv_screen_output,
    case_setconv_converts,
    case_setconv_without_commit,
    case_setconv_failures,
    case_adintro_key_waiting,
    case_adintro_start_modes,
    case_adintro_runs,
    case_adintro_without_sound_card,
    case_adintro_ctrl_break,
    case_adintro_dos_ctrl_c,
    case_adintro_self_check,
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dos", required=True, help="folder with ADINTRO.COM, SETCONV.COM, helpers/")
    parser.add_argument("--hosted-setconv", help="the hosted build's setconv")
    parser.add_argument("-k", dest="select", help="run only cases whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep the run folders")
    parser.add_argument("--logs", help="keep each case's output in DIR/CASE.log (by default it is shown only "
                                       "when the case fails)")
    args = parser.parse_args()
    if not shutil.which("dosbox"):
        print("FAIL dosbox is not installed")
        print("0 passed, 1 failed")
        return 1
    hosted = os.path.abspath(args.hosted_setconv) if args.hosted_setconv else None
    ctx = Context(os.path.abspath(args.dos), hosted, args.keep)
    # Each case's programs write into a log of its own, shown only when the case fails.
    logs = args.logs or tempfile.mkdtemp(prefix="dos-test-logs-")
    os.makedirs(logs, exist_ok=True)
    passed = failed = 0
    for case in CASES:
        name = case.__name__[len("case_"):]
        if args.select and args.select not in name:
            continue
        log_path = os.path.join(logs, name + ".log")
        with open(log_path, "wb"):
            pass
        ctx.start_case(log_path)
        try:
            case(ctx)
        except (Failure, dosbox.RunError) as failure:
            failed += 1
            print(f"FAIL {name}: {failure}", flush=True)
            show_log(log_path)
        except Exception as error:  # a broken run, reported as the case's failure
            failed += 1
            print(f"FAIL {name}: {type(error).__name__}: {error}", flush=True)
            show_log(log_path)
        else:
            passed += 1
            print(f"PASS {name}", flush=True)
    print(f"{passed} passed, {failed} failed")
    if not args.logs:
        shutil.rmtree(logs, ignore_errors=True)
    return 1 if failed else 0


def show_log(path):
    """A failed case's output, indented under its FAIL line."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    for line in text.splitlines()[-200:]:
        print(f"    | {line}")
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
