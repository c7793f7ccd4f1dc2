// adintro-capture: runs the intro on the virtual clock and writes what a viewer would
// see and hear: frames as PNG files, the star cloud, the channel levels, the music.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "adintro/intro_run.h"
#include "adintro/music.h"
#include "adintro/star_field.h"
#include "platform/fm_player.h"
#include "platform/hosted/command_line.h"
#include "platform/hosted/front/indexed_png.h"
#include "platform/hosted/front/seed_text.h"
#include "platform/hosted/opl2/opl2_chip.h"
#include "platform/hosted/process_start.h"
#include "platform/hosted/virtual_pc.h"
#include "tools/capture/capture_files.h"
#include "tools/capture/video_output.h"
#include "tools/output/output_file.h"

namespace {

struct Options {
  uint32_t seed = 0;
  long frames = 700;
  long every = 1;
  long key_at = -1;  // default: the last frame
  std::string out_dir;
  std::string stars_file;
  std::string levels_file;
  std::string module_file;
  std::string wav_file;
  std::string opl_log_file;
  std::string video_file;
  bool no_chip = false;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "adintro-capture: %s\n", message.c_str());
  std::exit(1);
}

// Takes a whole number of at least `minimum` into *target.
std::function<bool(const char*, std::string*)> Count(const char* option, long minimum, long* target) {
  return [=](const char* text, std::string* why) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol sets errno on overflow, leaves end at text when there are no digits, and stops at the
    // first other character: '', '12x' and 99999999999999999999 are all refused, as is a number
    // under the minimum.
    if (errno != 0 || end == text || *end != '\0' || value < minimum) {
      *why = std::string(option) + " wants a whole number of at least " + std::to_string(minimum) + ", not '" +
             text + "'";
      return false;
    }
    *target = value;
    return true;
  };
}

// Takes a file's name into *target; an empty one names no file.
std::function<bool(const char*, std::string*)> FileName(const char* option, std::string* target) {
  return [=](const char* text, std::string* why) {
    if (*text == '\0') {
      *why = std::string(option) + " wants a file name, not an empty one";
      return false;
    }
    *target = text;
    return true;
  };
}

// Gives the options, or ends the program after --help, --version or a wrong argument.
Options ParseOptions(int argc, char** argv) {
  Options o;
  const hosted::CommandOption table[] = {
      {"--seed", "N",
       "stands in for the time of day (hundredths of a second since\n"
       "midnight, taken modulo one day): the same seed gives the same\n"
       "cloud and byte-identical files (default 0)",
       [&o](const char* text, std::string* why) {
         const std::optional<uint32_t> seed = hosted::ParseSeed(text);
         if (!seed) *why = std::string("--seed wants a whole number from 0 to 9223372036854775807, not '") + text + "'";
         o.seed = seed.value_or(0);
         return seed.has_value();
       }},
      {"--frames", "N", "how many frames to run, counted from 1 (default 700, 10 s)", Count("--frames", 1, &o.frames)},
      {"--key-at", "N",
       "queue a keystroke before frame N, so that frame N is the last\n"
       "(default: the last frame)",
       Count("--key-at", 1, &o.key_at)},
      {"--out", "DIR", "write frames as indexed-colour PNGs DIR/frame-00001.png ...", FileName("--out", &o.out_dir)},
      {"--every", "K", "write only every K-th frame (default 1; with --out)", Count("--every", 1, &o.every)},
      {"--stars", "FILE", "write the 256 generated points, one 'x y z' line each", FileName("--stars", &o.stars_file)},
      {"--levels", "FILE",
       "write the nine channel levels after every timer tick of the\n"
       "music: the tick number from 1, then channels 0-8 ('-': none)",
       FileName("--levels", &o.levels_file)},
      {"--module", "FILE", "write the music module held in the program (6208 bytes)", FileName("--module", &o.module_file)},
      {"--wav", "FILE",
       "write the music of the captured frames: the chip's own\n"
       "samples, 49,716 Hz mono 16-bit",
       FileName("--wav", &o.wav_file)},
      {"--opl-log", "FILE", "write every chip write as '<sample> <reg> <value>' lines", FileName("--opl-log", &o.opl_log_file)},
      {"--video", "FILE",
       "write the frames and their music as one video: FILE.mp4\n"
       "H.264 and AAC (also .mkv, .mov), FILE.webm VP9 and Opus;\n"
       "1600 x 1200, each pixel 5 x 6, 70.086 frames a second",
       [file_name = FileName("--video", &o.video_file)](const char* text, std::string* why) {
         if (*text != '\0' && !capture::IsVideoName(text)) {
           *why = std::string("--video wants a name ending in .mp4 or .webm (or .mkv, .mov), not '") + text + "'";
           return false;
         }
         return file_name(text, why);
       }},
      {"--no-chip", nullptr, "a PC without a sound card (the intro runs in silence)",
       [&o](const char*, std::string*) {
         o.no_chip = true;
         return true;
       }},
  };
  const hosted::CommandLine command_line{
      .program = "adintro-capture",
      .about = "Runs the MORV BBS intro on a virtual PC (no window, no waiting, deterministic)\n"
               "and writes what a viewer would see and hear. Prints the closing lines on\n"
               "standard output.",
      .options = table,
      .epilogue = "Exit codes: 0 after the run, 1 when a file cannot be written, 2 after a wrong\n"
                  "argument.",
  };
  if (const std::optional<int> exit_code = hosted::ParseCommandLine(command_line, argc, argv)) std::exit(*exit_code);
  if (o.key_at < 0 || o.key_at > o.frames) o.key_at = o.frames;
  return o;
}

// A file of the run, open under its temporary name (tools/output/output_file.h).
void OpenOutput(tools::OutputFile* file, const std::string& path) {
  std::string why;
  if (!file->Open(path, &why)) Fail(why);
}

// Every byte written reached the file, which now has its name, or the tool fails and
// says so.
void CommitOutput(tools::OutputFile* file) {
  std::string why;
  if (!file->Commit(&why)) Fail(why);
}

// Every byte written reached standard output, or the tool fails and says so.
void CloseStandardOutput() {
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int write_error = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (written && closed) return;
  const int error = written ? errno : write_error;
  Fail(std::string("standard output: ") + (error != 0 ? std::strerror(error) : "the file could not be written in full"));
}

// A file of the run as a stdio stream.
FILE* OpenStream(tools::OutputFile* file, const std::string& path) {
  OpenOutput(file, path);
  FILE* stream = file->stream();
  if (!stream) Fail(path + ": " + std::strerror(errno));
  return stream;
}

[[noreturn]] void RefuseArguments(const std::string& message) {
  std::fprintf(stderr, "adintro-capture: %s\nTry 'adintro-capture --help' for more information.\n", message.c_str());
  std::exit(2);
}

// What the run is asked for that it cannot give, refused before anything is written: two
// outputs that are one file (the later would replace the earlier), and more sound than a
// WAV file holds.
void RefuseImpossibleRun(const Options& o) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--stars", &o.stars_file},  {"--levels", &o.levels_file}, {"--module", &o.module_file},
      {"--wav", &o.wav_file},      {"--opl-log", &o.opl_log_file}, {"--video", &o.video_file},
  };
  for (size_t i = 0; i < std::size(outputs); ++i) {
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      const std::string &a = *outputs[i].second, &b = *outputs[j].second;
      if (!a.empty() && !b.empty() && tools::SameFile(a, b)) {
        RefuseArguments(std::string(outputs[i].first) + " and " + outputs[j].first + " name the same file, '" + b + "'");
      }
    }
  }
  // The sound lasts as long as the frames, the refreshes of the chip probe before them and
  // the closing after them; 100 refreshes are more than those take.
  constexpr int64_t kWavMostFrames =
      static_cast<int64_t>(capture::kWavMostSamples) * hosted::kChipClocksPerSample * hosted::kDotClockHz /
          (hosted::kChipClockHz * hosted::kDotsPerRefresh) -
      100;
  if (!o.wav_file.empty() && o.key_at > kWavMostFrames) {
    RefuseArguments("--wav: the music of " + std::to_string(o.key_at) +
                    " frames is more than a WAV file holds (4 GB, 12 h of sound: " + std::to_string(kWavMostFrames) +
                    " frames at most)");
  }
}

// Watches the virtual PC and writes the files.
class Recorder : public hosted::Observer {
 public:
  Recorder(hosted::Pc& pc, const Options& options) : pc_(pc), o_(options) {
    if (!o_.levels_file.empty()) {
      levels_ = OpenStream(&levels_file_, o_.levels_file);
    }
    if (!o_.opl_log_file.empty()) {
      opl_log_ = OpenStream(&opl_log_file_, o_.opl_log_file);
      std::fprintf(opl_log_, "# adintro-capture --seed %" PRIu32 ": every write to the chip\n", o_.seed);
    }
    std::string why;
    if (!o_.wav_file.empty() && !wav_.Open(o_.wav_file, &why)) Fail(why);
    if (!o_.video_file.empty() && !video_.Open(o_.video_file, &why)) Fail(why);
    progress_ = isatty(STDERR_FILENO) != 0 && o_.frames >= kProgressFrom;
    if (o_.key_at == 1) pc_.keyboard().Push(kKeystroke);  // a key waiting at start
  }

  void Finish() {
    // The writes still on their way to the chip (the music's last silencing) land, and
    // the sample after the last of them is made: the log's end follows its last write,
    // and the WAV holds what the log gives.
    hosted::SoundTimeline& sound = pc_.sound();
    sound.RunSoundTo(sound.ChipWritesHeardBy());
    if (levels_) CommitOutput(&levels_file_);
    if (opl_log_) {
      std::fprintf(opl_log_, "%" PRIu64 " end\n", sound.samples());
      CommitOutput(&opl_log_file_);
    }
    std::string why;
    if (!wav_.Close(&why)) Fail(why);
    if (!video_.Close(&why)) Fail(why);
    EndProgress();
  }

  void OnModeSet(uint8_t mode) override {
    if (mode != ModeGraphics320x200) EndProgress();  // before the closing lines, which may share the terminal
  }

  // The first retrace in graphics mode comes after the cloud is made.
  void OnRetrace(const hosted::Picture& picture) override {
    if (picture.mode != ModeGraphics320x200 || stars_written_ || o_.stars_file.empty()) return;
    stars_written_ = true;
    tools::OutputFile file;
    FILE* stars = OpenStream(&file, o_.stars_file);
    for (const StarPoint& p : Stars) std::fprintf(stars, "%d %d %d\n", p.x, p.y, p.z);
    CommitOutput(&file);
  }

  void OnFrame(uint64_t frame, int64_t refresh, const hosted::Picture& picture) override {
    const long n = static_cast<long>(frame);
    if (!o_.out_dir.empty() && n % o_.every == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
      const std::string path = o_.out_dir + name;
      tools::OutputFile file;
      OpenOutput(&file, path);
      // The PNG writer closes the stream it is given: it gets one of its own.
      const int fd = dup(file.fd());
      FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
      if (!out) {
        if (fd >= 0) close(fd);
        Fail(path + ": " + std::strerror(errno));
      }
      std::string why;
      if (!hosted::WriteIndexedPng(out, path, picture, &why)) Fail(why);
      CommitOutput(&file);
    }
    if (video_.is_open()) {
      std::string why;
      if (!video_.AddPicture(picture, refresh, &why)) Fail(why);
    }
    if (progress_) ShowProgress(n);
    if (n + 1 == o_.key_at) pc_.keyboard().Push(kKeystroke);  // seen by the next frame's key test
  }

  // Ticks are counted from the first one that reaches the player.
  void OnTick(uint64_t) override {
    // FmPlayerPlaying keeps ticks before the music starts out of the file, so the lines are
    // numbered by player_ticks_ and the tick number passed in is not used.
    if (!levels_ || !FmPlayerPlaying()) return;
    std::fprintf(levels_, "%" PRIu64, ++player_ticks_);
    for (uint8_t channel = 0; channel < 9; ++channel) {
      const uint8_t level = FmPlayerLevel(channel);
      if (level == FmLevelNone) {
        std::fputs(" -", levels_);
      } else {
        std::fprintf(levels_, " %u", level);
      }
    }
    std::fputc('\n', levels_);
  }

  void OnChipWrite(uint64_t sample, bool data, uint8_t value) override {
    // The chip takes a register number first and then its value. The number is kept until a data
    // write comes, and the pair makes one line: b0 and then 20 at sample 500 is logged as '500 b0
    // 20'.
    if (!data) {
      register_ = value;
    } else if (opl_log_) {
      std::fprintf(opl_log_, "%" PRIu64 " %02x %02x\n", sample, register_, value);
    }
  }

  void OnSamples(const int16_t* samples, size_t count) override {
    // A WAV that is not open or has failed ignores this, and its error is reported in Finish; a
    // video error ends the tool at once.
    wav_.Write(samples, count);
    std::string why;
    if (video_.is_open() && !video_.AddSamples(samples, count, &why)) Fail(why);
  }

  uint8_t OnText(const char* text, size_t length) override {
    for (size_t i = 0; i < length; ++i) {
      // DOS text ends its lines with CR and LF; without the CR the closing lines are ordinary text
      // for a pipe or a file.
      if (text[i] != '\r') std::fputc(text[i], stdout);
    }
    return 0;
  }

 private:
  static constexpr uint16_t kKeystroke = 0x1C0D;  // Enter
  static constexpr long kProgressFrom = 200;      // frames; shorter runs end before one would read it

  // Nothing is written unless a progress line is showing, so it may be called more than once.
  void EndProgress() {
    if (shown_progress_) std::fputs("\r\x1b[K", stderr);
    shown_progress_ = false;
  }

  // "frame N of M" on the terminal, a few times a second, over and over on one line.
  void ShowProgress(long frame) {
    const auto now = std::chrono::steady_clock::now();
    // At most about four updates a second; the last frame gets through regardless, so the line
    // ends on the full count.
    if (shown_progress_ && now - last_progress_ < std::chrono::milliseconds(250) && frame != o_.key_at) return;
    last_progress_ = now;
    shown_progress_ = true;
    std::fprintf(stderr, "\radintro-capture: frame %ld of %ld", frame, o_.key_at);
    std::fflush(stderr);
  }

  hosted::Pc& pc_;
  const Options& o_;
  tools::OutputFile levels_file_, opl_log_file_;
  FILE* levels_ = nullptr;  // their streams
  FILE* opl_log_ = nullptr;
  capture::WavWriter wav_;
  capture::VideoWriter video_;
  bool progress_ = false, shown_progress_ = false;
  std::chrono::steady_clock::time_point last_progress_;
  uint8_t register_ = 0;
  uint64_t player_ticks_ = 0;
  bool stars_written_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (!hosted::PrepareProcess()) return 1;
  const Options options = ParseOptions(argc, argv);
  RefuseImpossibleRun(options);
  if (!options.out_dir.empty()) {
    if (mkdir(options.out_dir.c_str(), 0777) != 0 && errno != EEXIST) Fail(options.out_dir + ": " + std::strerror(errno));
  }
  if (!options.module_file.empty()) {
    tools::OutputFile file;
    std::fwrite(IntroModule, 1, sizeof IntroModule, OpenStream(&file, options.module_file));
    CommitOutput(&file);
  }

  hosted::VirtualPcOptions pc_options;
  pc_options.time_of_day_hundredths = options.seed;
  hosted::VirtualPc machine(pc_options);
  hosted::Pc& pc = machine.pc();
  if (!options.no_chip) pc.InsertSoundChip(std::make_unique<hosted::Opl2Chip>());
  Recorder recorder(pc, options);
  pc.AddObserver(&recorder);
  const int code = hosted::RunProgram(pc, IntroMain);
  recorder.Finish();
  CloseStandardOutput();
  return code;
}
