"""Runs DOS programs in a headless DOSBox and reads back what our test helpers leave.

A run is one DOSBox started on a fresh folder (mounted as C:) with a batch file of the
given lines; DOSBox ends after the batch. The helpers (built from tools/dos-helpers)
are copied in first.
"""
import array
import atexit
import configparser
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONF = os.path.join(HERE, "ci.conf")
HELPER_OUTPUTS = {"RUN.BAT", "RC.TXT", "SCREEN.BIN", "FRAME.BIN", "VECTORS.BIN", "DOSLOG.BIN",
                  "OUT.TXT", "ERR.TXT", "AUDIO.RAW", "CI.CONF"}
AUDIO_RATE = 44100


class RunError(Exception):
    pass


class Screen:
    """SCREEN.BIN: the text screen, the cursor and the keystroke waiting after a run."""

    def __init__(self, data):
        if len(data) < 10 or data[0:1] != b"T":
            raise RunError("SCREEN.BIN is missing or damaged")
        self.mode, self.columns, self.rows = data[1], data[2], data[3]
        self.cursor = (data[4], data[5])
        self.key = struct.unpack_from("<H", data, 8)[0] if data[6] else None
        self.cells = data[10:10 + 2 * self.columns * self.rows]

    def text_rows(self):
        return [bytes(self.cells[2 * (r * self.columns + c)] for c in range(self.columns))
                .decode("cp437") for r in range(self.rows)]

    def attribute(self, column, row):
        return self.cells[2 * (row * self.columns + column) + 1]


def banner_step_after(frames):
    """The banner's step in the last of `frames` frames of the loop."""
    tick = step = 0
    for _ in range(frames):
        tick += 1
        if tick > 10:
            step, tick = step + 1, 0
        if step > 100:
            step = 1
    return step


class Frame:
    """FRAME.BIN: the last mode 13h frame, its DAC, and the frame count with ticks."""

    def __init__(self, data):
        if len(data) != 16 + 768 + 64000 or data[:4] != b"FRM1":
            raise RunError("FRAME.BIN is missing or damaged")
        self.frames, self.first_tick, self.last_tick = struct.unpack_from("<III", data, 4)
        self.dac = [tuple(data[16 + 3 * i:19 + 3 * i]) for i in range(256)]
        self.pixels = data[784:]
        self.banner_step = banner_step_after(self.frames)


class DosCall:
    """One record of DOSHOOK's log."""

    def __init__(self, record):
        (self.ah, self.al, self.bx, self.cx, self.dx, self.ax, carry,
         injected) = struct.unpack_from("<BBHHHHBB", record)
        self.carry, self.injected = bool(carry), bool(injected)
        self.name = record[12:25].split(b"\0")[0].decode("cp437")
        self.name2 = record[25:38].split(b"\0")[0].decode("cp437")
        self.critical_answer = record[38]

    def __repr__(self):
        return (f"<{self.ah:02X}{self.al:02X} bx={self.bx} cx={self.cx} dx={self.dx:04X} "
                f"-> ax={self.ax} cf={int(self.carry)} {self.name} {self.name2}>")


class Run:
    def __init__(self, folder, names_in):
        self.folder = folder
        self.names_in = names_in

    def file(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def exit_code(self):
        text = self.file("RC.TXT")
        if text is None:
            raise RunError("RC.TXT is missing: the batch did not get that far")
        return int(text.strip())

    def screen(self):
        return Screen(self.file("SCREEN.BIN") or b"")

    def frame(self):
        return Frame(self.file("FRAME.BIN") or b"")

    def vectors(self):
        """The snapshots of VECTORS.COM, each {vector: (segment, offset)}."""
        data = self.file("VECTORS.BIN") or b""
        snapshots = []
        for at in range(0, len(data) - 15, 16):
            words = struct.unpack_from("<8H", data, at)
            snapshots.append({v: (words[2 * i + 1], words[2 * i])
                              for i, v in enumerate((0x1B, 0x1C, 0x23, 0x24))})
        if len(snapshots) < 2:
            raise RunError("VECTORS.BIN holds fewer than two snapshots")
        return snapshots

    def dos_log(self):
        """The file calls of the first program after DOSHOOK, up to its end."""
        data = self.file("DOSLOG.BIN")
        if data is None:
            raise RunError("DOSLOG.BIN is missing")
        calls = []
        for at in range(0, len(data) - 39, 40):
            call = DosCall(data[at:at + 40])
            if call.ah == 0x4C:
                break
            calls.append(call)
        return calls

    def data_files(self):
        """The files in the folder other than programs and the helpers' outputs (None for
        a directory)."""
        files = {}
        for name in os.listdir(self.folder):
            if name.upper() in HELPER_OUTPUTS or name.upper().endswith(".COM"):
                continue
            is_directory = os.path.isdir(os.path.join(self.folder, name))
            files[name] = None if is_directory else self.file(name)
        return files

    def audio(self):
        data = self.file("AUDIO.RAW") or b""
        samples = array.array("h")
        samples.frombytes(data[:len(data) // 2 * 2])
        return samples


def open_log(path):
    """The log at `path` to append a program's output to (/dev/null without one)."""
    return open(path or os.devnull, "ab")


class Machine:
    def __init__(self, helpers_dir, keep=False, timeout_s=60):
        self.helpers_dir = helpers_dir
        self.keep = keep
        self.timeout_s = timeout_s
        self.log_path = None  # where the output of the runs goes (none: nowhere)

    def conf_with(self, overrides, folder):
        parser = configparser.ConfigParser(interpolation=None, allow_no_value=True)
        parser.optionxform = str
        parser.read(CONF)
        for section, values in (overrides or {}).items():
            for key, value in values.items():
                parser[section][key] = value
        path = os.path.join(folder, "CI.CONF")
        with open(path, "w") as f:
            parser.write(f)
        return path

    def run(self, files, lines, audio=False, conf=None):
        """Runs the batch of `lines` (after CLS) in a folder holding `files` (name: path
        or bytes, or None for a directory) and the helpers."""
        folder = tempfile.mkdtemp(prefix="dosrun-")
        for name in os.listdir(self.helpers_dir):
            shutil.copy(os.path.join(self.helpers_dir, name), folder)
        for name, content in files.items():
            target = os.path.join(folder, name)
            if content is None:  # a directory
                os.mkdir(target)
            elif isinstance(content, bytes):
                with open(target, "wb") as f:
                    f.write(content)
            else:
                shutil.copy(content, target)
        batch = ["@ECHO OFF", "CLS"] + lines
        with open(os.path.join(folder, "RUN.BAT"), "wb") as f:
            f.write(("\r\n".join(batch) + "\r\n").encode("cp437"))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        if audio:
            env.update(SDL_AUDIODRIVER="disk",
                       SDL_DISKAUDIOFILE=os.path.join(folder, "AUDIO.RAW"),
                       SDL_DISKAUDIODELAY="23")
        conf_path = self.conf_with(conf, folder) if conf else CONF
        try:
            # What DOSBox says goes to the case's log; in a session of its own, it has no
            # terminal to write on.
            with open_log(self.log_path) as log:
                subprocess.run(["timeout", "-k", "5", str(self.timeout_s), "dosbox", "-conf",
                                conf_path, os.path.join(folder, "RUN.BAT"), "-exit"],
                               env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True, check=False)
        except OSError as error:
            raise RunError(f"cannot start dosbox: {error}")
        if not self.keep:
            _RUN_FOLDERS.append(folder)  # removed when the tests end
        return Run(folder, set(files))

    @staticmethod
    def module_of(com_path, dos_dir):
        """The bytes of IntroModule in the program, found through the linked image's
        symbols (ADINTRO.elf in the DOS build folder)."""
        for build in (os.path.join(dos_dir, "..", "dos-build"), os.path.join(dos_dir, "..")):
            elf = os.path.join(build, "ADINTRO.elf")
            if os.path.exists(elf):
                break
        else:
            raise RunError("ADINTRO.elf not found beside the DOS programs")
        out = subprocess.run(["nm", "-S", elf], capture_output=True, text=True, check=True)
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[3] == "IntroModule":
                address, size = int(parts[0], 16), int(parts[1], 16)
                with open(com_path, "rb") as f:
                    image = f.read()
                return image[address - 0x100:address - 0x100 + size]
        raise RunError("IntroModule not found in ADINTRO.elf")


_RUN_FOLDERS = []


@atexit.register
def _remove_run_folders():
    for folder in _RUN_FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)
