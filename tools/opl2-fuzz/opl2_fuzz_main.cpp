// opl2-fuzz: differential testing of the emulated YM3812 against a reference model of the
// chip (a program that renders a register log as the reference vectors were made).
//
// It renders random bus-paced logs through both, compares every sample (the DAC output, the
// 18-bit sum, the status byte), stops at the first difference and bisects it down to the
// write that causes it. A bench tool: it needs the reference model, which the project
// neither ships nor calls anywhere else.
#include <fcntl.h>
#include <getopt.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"
#include "tools/opl2-fuzz/fuzz_logs.h"
#include "tools/opl2-fuzz/vector_logs.h"

// Three modes share one core: a log is rendered by MODEL in a child process (Model) and by the
// emulator in this process (RenderEmulator), and FirstDifference walks the two Outputs sample by
// sample. Fuzz makes the logs from seeds, Check reads one from a file, and WriteVectors takes the
// fixed timing vectors. Fuzz (unless it surveys) and Check pass a difference to Explain, whose
// Bisector renders shorter and shorter logs until one write is left to blame. ParallelFor spreads
// the renders over threads that share a single Model. The exit status is 0 when everything agrees,
// 1 after a difference and 2 for a bad call or a failed run.
extern char** environ;

namespace {

using hosted::OplLog;

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void PrintUsage(FILE* out) {
  std::fprintf(out,
      "usage: opl2-fuzz MODEL [options]\n"
      "       opl2-fuzz MODEL --check LOG\n"
      "Renders random register logs through the emulated YM3812 and through MODEL, a\n"
      "program run as 'MODEL -o DAC.pcm -l SUM.pcm -s STATUS LOG', and compares every\n"
      "sample. It stops at the first difference, bisects it to the write that causes it\n"
      "and saves the log and its shortest failing prefix.\n"
      "  --class NAME   only this class of log (default: every class in turn)\n"
      "  --seed N       seed of the first log (default 1); log k has seed N + k\n"
      "  --logs N       how many logs to try (default: until --minutes)\n"
      "  --minutes M    stop after M minutes (default 10 when --logs is not given)\n"
      "  --samples N    samples per log (default: a random length, 2000-20000)\n"
      "  --jobs N       model runs at once (default 6)\n"
      "  --survey       do not stop: measure each class's share of identical samples\n"
      "  --minimize     also drop the earlier writes that the difference does not need\n"
      "  --out DIR      where failing logs go (default: the current directory)\n"
      "  --check LOG    compare one log and bisect its first difference\n"
      "  --write-vectors DIR  render the timing vectors' logs through MODEL into DIR\n"
      "                 (NAME.log, .pcm, .lin.pcm, .status) and compare them\n"
      "Classes:\n");
  for (const opl2fuzz::LogClass& c : opl2fuzz::LogClasses()) std::fprintf(out, "  %-9s %s\n", c.name, c.what);
}

// Ends the whole process, also when a ParallelFor worker calls it, so callers carry no error path
// of their own.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "opl2-fuzz: %s\n", why.c_str());
  std::exit(2);
}

// What a render gives, aligned to the chip: sample n of both is the same moment.
struct Outputs {
  std::vector<int16_t> dac, sum;
  std::vector<uint8_t> status;  // the status byte at every sample
};

// The emulator's output comes one sample before the chip's (its pipeline is one frame
// shorter); it is compared with the chip's next sample.
constexpr int kEmulatorLag = 1;

// Expands a list of changes, which has to be in sample order, into one byte per sample. A change
// already counts at its own sample, the last of several at one sample wins, and samples before the
// first change read 0. Changes at samples 2 and 5 give 0 for samples 0-1, the first value for 2-4
// and the second from 5 on.
std::vector<uint8_t> StatusBySample(const std::vector<hosted::OplStatusChange>& changes, uint32_t samples) {
  std::vector<uint8_t> status(samples, 0);
  size_t next = 0;
  uint8_t value = 0;
  for (uint32_t n = 0; n < samples; ++n) {
    for (; next < changes.size() && changes[next].sample <= n; ++next) value = changes[next].status;
    status[n] = value;
  }
  return status;
}

Outputs RenderEmulator(const OplLog& log) {
  const hosted::OplRender render = hosted::RenderOplLog(log);
  Outputs out;
  out.dac.assign(log.sample_count, 0);
  out.sum.assign(log.sample_count, 0);
  // For 100 samples, rendered samples 0-98 land at 1-99. Sample 0 keeps the filler zero from
  // assign, and the last rendered sample is dropped.
  for (uint32_t n = 0; n + kEmulatorLag < log.sample_count; ++n) {
    out.dac[n + kEmulatorLag] = render.dac[n];
    out.sum[n + kEmulatorLag] = render.linear[n];
  }
  // The status trace is not shifted by kEmulatorLag; only the two sound outputs are.
  out.status = StatusBySample(render.status, log.sample_count);
  return out;
}

class Model {
 public:
  Model(std::string program, std::string work_dir) : program_(std::move(program)), dir_(std::move(work_dir)) {}

  // Renders a log through the model; thread-safe. With `keep` the log and the model's
  // files stay as keep.log, .pcm, .lin.pcm and .status.
  Outputs Render(const OplLog& log, const std::string& keep = "", const std::string& comment = "opl2-fuzz") {
    const std::string base = keep.empty() ? dir_ + "/r" + std::to_string(next_file_++) : keep;
    const std::string log_path = base + ".log", dac = base + ".pcm", sum = base + ".lin.pcm", st = base + ".status";
    {
      // The enclosing block closes the stream, and so flushes the log to disk, before the model is
      // started on it.
      std::ofstream f(log_path);
      f << opl2fuzz::OplLogText(log, comment);
      if (!f) Fail("cannot write " + log_path);
    }
    std::vector<std::string> args = {program_, "-o", dac, "-l", sum, "-s", st, log_path};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The model's standard output is discarded so that it cannot mix with the report printed here.
    // Its standard error still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn takes the program as a path and does not search PATH, which matches the access
    // check in ParseOptions.
    if (posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      Fail("cannot run " + program_);
    }
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A model that crashes or exits with an error ends the run instead of counting as a
    // difference. The files are not yet removed at this point, so the log named in the message is
    // still there to try by hand.
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) Fail(program_ + " failed on " + log_path);
    Outputs out;
    out.dac = hosted::ReadOplPcm(dac);
    out.sum = hosted::ReadOplPcm(sum);
    out.status = StatusBySample(hosted::ReadOplStatusTrace(st), log.sample_count);
    // Both files must hold exactly one value per sample, because FirstDifference takes its bound
    // from dac alone and uses it to index sum and status as well.
    if (out.dac.size() != log.sample_count || out.sum.size() != log.sample_count) {
      Fail(program_ + " gave " + std::to_string(out.dac.size()) + " samples for " + log_path);
    }
    // Temporary files go at once: a long run would otherwise pile them up, and the rmdir at the
    // end of main only removes an empty folder.
    if (keep.empty()) {
      for (const std::string& path : {log_path, dac, sum, st}) std::remove(path.c_str());
    }
    return out;
  }

 private:
  std::string program_, dir_;
  // Atomic, because renders on several threads each need a file name of their own. It is the only
  // member that Render changes.
  std::atomic<int> next_file_{0};
};

struct Difference {
  uint32_t sample = 0;
  const char* what = "";  // "DAC output", "sum", "status"
  int chip = 0, emulator = 0;
};

// The first sample (from kEmulatorLag on) where the two differ, up to `end`.
std::optional<Difference> FirstDifference(const Outputs& chip, const Outputs& emu, uint32_t end) {
  // Only the chip's length is checked here, so the emulator's vectors must be at least as long.
  end = std::min<uint32_t>(end, static_cast<uint32_t>(chip.dac.size()));
  for (uint32_t n = 0; n < end; ++n) {
    // Within one sample the DAC output is reported before the sum, and the sum before the status.
    // The two sound outputs skip the filler at the start, while the status is compared from sample
    // 0.
    if (n >= kEmulatorLag && chip.dac[n] != emu.dac[n]) return Difference{n, "DAC output", chip.dac[n], emu.dac[n]};
    if (n >= kEmulatorLag && chip.sum[n] != emu.sum[n]) return Difference{n, "sum", chip.sum[n], emu.sum[n]};
    if (chip.status[n] != emu.status[n]) return Difference{n, "status", chip.status[n], emu.status[n]};
  }
  return std::nullopt;
}

// Runs fn(0..count-1) on up to `jobs` threads.
template <typename Fn>
void ParallelFor(int count, int jobs, Fn fn) {
  // Threads draw the next index from a shared counter, so a slow log holds up one thread and not a
  // fixed share of the work. All of them call the same fn, which must therefore cope with
  // concurrent calls for different indices. Every call has finished when ParallelFor returns, and
  // a count of 0 starts no thread.
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int j = 0; j < std::min(jobs, count); ++j) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) fn(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

// The first `writes` writes with a new length. `writes` must not exceed the number in the log.
OplLog Prefix(const OplLog& log, size_t writes, uint32_t samples) {
  OplLog p;
  p.writes.assign(log.writes.begin(), log.writes.begin() + static_cast<long>(writes));
  p.sample_count = samples;
  return p;
}

// Keeps a reference to the model, which has to outlive it.
class Bisector {
 public:
  Bisector(Model& model, int jobs) : model_(model), jobs_(jobs) {}

  // Renders the log afresh on both sides, so each call costs one run of the model.
  std::optional<Difference> Differs(const OplLog& log) {
    return FirstDifference(model_.Render(log), RenderEmulator(log), log.sample_count);
  }

  // The shortest prefix of `log` (cut at `end` samples) that still differs: its last write
  // is the one that causes the difference. Searches `jobs` prefix lengths at a time.
  OplLog ShortestFailingPrefix(const OplLog& log, uint32_t end) {
    // good stays below bad throughout, and the loop ends when they are neighbours. Neither
    // starting bound is rendered here: 0 writes is taken to agree, and all the writes before `end`
    // to differ, as the caller has seen.
    size_t good = 0;  // a prefix of this many writes renders the same
    size_t bad = 0;   // this many differs
    while (bad < log.writes.size() && log.writes[bad].sample < end) ++bad;
    while (bad - good > 1) {
      // At most one probe for each length strictly between good and bad, which keeps the lengths
      // below distinct and inside the range.
      const int probes = static_cast<int>(std::min<size_t>(jobs_, bad - good - 1));
      std::vector<size_t> lengths(probes);
      // char and not bool: vector<bool> packs its elements into shared words, and the threads
      // write neighbouring elements at the same time.
      std::vector<char> differs(probes);
      // Spreads the probes evenly. With good 0, bad 100 and 6 probes the lengths are 14, 28, 42,
      // 57, 71 and 85. If 57 is the first that differs, the next round searches between 42 and 57.
      for (int i = 0; i < probes; ++i) lengths[i] = good + (bad - good) * (i + 1) / (probes + 1);
      ParallelFor(probes, jobs_, [&](int i) { differs[i] = Differs(Prefix(log, lengths[i], end)).has_value(); });
      for (int i = 0; i < probes; ++i) {
        // The shortest differing probe becomes bad and the probe before it is already good, so the
        // longer ones no longer matter.
        if (differs[i]) {
          bad = lengths[i];
          break;
        }
        good = lengths[i];
      }
    }
    return Prefix(log, bad, end);
  }

  // Drops earlier writes (all but the last) that the difference does not need, chunk by chunk.
  OplLog Minimize(OplLog log) {
    // Chunks start at half of the droppable writes and halve down to 1: 9 writes are tried in
    // chunks of 4, 2 and 1. The log needs at least one write, since size() - 1 is unsigned; a log
    // of exactly one comes back as it is.
    for (size_t chunk = (log.writes.size() - 1) / 2; chunk >= 1; chunk /= 2) {
      for (size_t start = 0; start + 1 < log.writes.size();) {
        OplLog trial = log;
        // Stopping at size() - 1 keeps the last write, the one under suspicion, out of every
        // erased range.
        const size_t stop = std::min(start + chunk, log.writes.size() - 1);
        trial.writes.erase(trial.writes.begin() + static_cast<long>(start), trial.writes.begin() + static_cast<long>(stop));
        // After a successful drop start stays put, because the following writes have moved into
        // the gap; otherwise the chunk is needed and is stepped over. Any difference counts as
        // failing, so the one that remains may be at another sample than the original.
        if (Differs(trial)) log = trial;
        else start = stop;
      }
    }
    return log;
  }

 private:
  Model& model_;
  int jobs_;
};

// How the emulator renders the log with its last write moved by `shift` samples, against
// the chip's rendering of the log as it is.
bool ExactWithLastWriteMoved(const OplLog& log, const Outputs& chip, int shift) {
  OplLog moved = log;
  hosted::OplLogWrite& w = moved.writes.back();
  // The sample is unsigned, so a write at sample 0 cannot move one earlier; that counts as not
  // exact.
  if (shift < 0 && w.sample < static_cast<uint32_t>(-shift)) return false;
  w.sample = static_cast<uint32_t>(static_cast<int>(w.sample) + shift);
  // Only the emulator renders the moved log. The chip's output is passed in, so one run of the
  // model serves both directions.
  return !FirstDifference(chip, RenderEmulator(moved), log.sample_count);
}

void Save(const std::string& path, const OplLog& log, const std::string& comment) {
  std::ofstream f(path);
  f << opl2fuzz::OplLogText(log, comment);
  if (!f) Fail("cannot write " + path);
}

// Bisects a differing log and says what causes the difference; saves the logs as
// NAME.log and NAME.min.log in out_dir.
void Explain(Model& model, int jobs, const OplLog& log, const Difference& first, const std::string& out_dir,
             const std::string& name, bool minimize) {
  std::printf("first difference at sample %u: %s %d on the chip, %d emulated\n", first.sample, first.what, first.chip,
              first.emulator);
  Bisector bisector(model, jobs);
  // The searches render only a little past the difference: one found at sample 5000 needs 5008
  // samples per probe, however long the log is.
  const uint32_t end = first.sample + 8;
  OplLog cause = bisector.ShortestFailingPrefix(log, end);
  // Happens when no write lies before `end`. Leaving here also guards Minimize and the call to
  // back() below, which both need a write.
  if (cause.writes.empty()) {
    std::printf("  it differs with no writes at all\n");
    return;
  }
  if (minimize) cause = bisector.Minimize(cause);
  const hosted::OplLogWrite& w = cause.writes.back();
  // Compared again because cutting and minimizing can move the first difference away from the one
  // reported above.
  const std::optional<Difference> d = bisector.Differs(cause);
  std::printf("caused by the write at sample %u (sample mod 4 = %u): %02x = %02x, %s\n", w.sample, w.sample % 4, w.reg,
              w.value, opl2fuzz::DescribeWrite(w.reg).c_str());
  if (d) std::printf("  (with the writes up to it: first difference at sample %u, %s)\n", d->sample, d->what);
  const Outputs chip = model.Render(cause);
  if (ExactWithLastWriteMoved(cause, chip, 1)) {
    std::printf("  the emulator takes it one frame early: moving it one sample later makes it exact\n");
  } else if (ExactWithLastWriteMoved(cause, chip, -1)) {
    std::printf("  the emulator takes it one frame late: moving it one sample earlier makes it exact\n");
  } else {
    std::printf("  no shift of one sample makes it exact\n");
  }
  Save(out_dir + "/" + name + ".log", log, name);
  Save(out_dir + "/" + name + ".min.log", cause, name + ", up to the write that causes the difference");
  std::printf("saved %s/%s.log and %s.min.log (%zu writes)\n", out_dir.c_str(), name.c_str(), name.c_str(),
              cause.writes.size());
}

// Sums over the logs of one class. An exact log agrees in DAC output, sum and status, whereas
// `identical`, `signal` and `noise` look at the DAC output alone. A class can therefore show 100%
// identical samples and still have logs that are not exact.
struct ClassTally {
  long logs = 0, exact_logs = 0;
  long long samples = 0, identical = 0;
  double signal = 0, noise = 0;
};

// Zero means unset: no limit for logs and minutes, a random length for samples.
struct Options {
  std::string model, log_class, check, vector_dir, out_dir = ".";
  uint64_t seed = 1;
  long logs = 0;
  double minutes = 0;
  uint32_t samples = 0;
  int jobs = 6;
  bool survey = false, minimize = false;
};

long ParseNumber(const char* text, const char* option, long minimum) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // strtol stops at the first character that it cannot use, so "12x" leaves end on the x and is
  // refused. The empty string needs its own test, as end then already sits on the terminator.
  if (*text == '\0' || *end != '\0' || value < minimum) {
    Fail(std::string(option) + " wants a whole number of at least " + std::to_string(minimum));
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Numbering from 1 to 12 keeps the codes clear of '?', which getopt_long returns for an unknown
  // option or a missing argument and which ends up in the default case.
  enum { kClass = 1, kSeed, kLogs, kMinutes, kSamples, kJobs, kSurvey, kMinimize, kOut, kCheck, kVectors, kHelp };
  static const option kLong[] = {{"class", required_argument, nullptr, kClass},
                                 {"seed", required_argument, nullptr, kSeed},
                                 {"logs", required_argument, nullptr, kLogs},
                                 {"minutes", required_argument, nullptr, kMinutes},
                                 {"samples", required_argument, nullptr, kSamples},
                                 {"jobs", required_argument, nullptr, kJobs},
                                 {"survey", no_argument, nullptr, kSurvey},
                                 {"minimize", no_argument, nullptr, kMinimize},
                                 {"out", required_argument, nullptr, kOut},
                                 {"check", required_argument, nullptr, kCheck},
                                 {"write-vectors", required_argument, nullptr, kVectors},
                                 {"help", no_argument, nullptr, kHelp},
                                 {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
    switch (c) {
      case kClass:
        o.log_class = optarg;
        if (!opl2fuzz::IsLogClass(o.log_class)) Fail("unknown class '" + o.log_class + "' (see --help)");
        break;
      case kSeed: o.seed = static_cast<uint64_t>(ParseNumber(optarg, "--seed", 0)); break;
      case kLogs: o.logs = ParseNumber(optarg, "--logs", 1); break;
      case kMinutes: o.minutes = static_cast<double>(ParseNumber(optarg, "--minutes", 1)); break;
      case kSamples: o.samples = static_cast<uint32_t>(ParseNumber(optarg, "--samples", 100)); break;
      case kJobs: o.jobs = static_cast<int>(ParseNumber(optarg, "--jobs", 1)); break;
      case kSurvey: o.survey = true; break;
      case kMinimize: o.minimize = true; break;
      case kOut: o.out_dir = optarg; break;
      case kCheck: o.check = optarg; break;
      case kVectors: o.vector_dir = optarg; break;
      case kHelp: PrintUsage(stdout); std::exit(0);
      default: PrintUsage(stderr); std::exit(2);
    }
  }
  // GNU getopt_long moves the words that are not options to the end, so MODEL may stand before the
  // options as in the usage text. Exactly one such word must be left.
  if (optind + 1 != argc) {
    PrintUsage(stderr);
    std::exit(2);
  }
  o.model = argv[optind];
  if (access(o.model.c_str(), X_OK) != 0) Fail("cannot run " + o.model);
  // Without this default neither limit in Fuzz would apply and its loop would run until a
  // difference turned up.
  if (o.logs == 0 && o.minutes == 0) o.minutes = 10;
  return o;
}

int Check(const Options& o, Model& model) {
  OplLog log;
  std::string error;
  if (!hosted::ReadOplLog(o.check, &log, &error)) Fail(error);
  const std::optional<Difference> d = FirstDifference(model.Render(log), RenderEmulator(log), log.sample_count);
  if (!d) {
    std::printf("%s: identical in all %u samples\n", o.check.c_str(), log.sample_count);
    return 0;
  }
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string name = o.check.substr(o.check.find_last_of('/') + 1);
  // "logs/a.log" becomes "a-cause", saved as a-cause.log and a-cause.min.log, so the log being
  // checked is not overwritten when it lies in the output folder.
  name = name.substr(0, name.rfind(".log")) + "-cause";
  Explain(model, o.jobs, log, *d, o.out_dir, name, o.minimize);
  return 1;
}

// Renders each timing vector's log through the model into the vector's files and says
// whether the emulator gives the same.
int WriteVectors(const Options& o, Model& model) {
  const std::vector<opl2fuzz::VectorLog> vectors = opl2fuzz::TimingVectorLogs();
  std::vector<std::optional<Difference>> differences(vectors.size());
  ParallelFor(static_cast<int>(vectors.size()), o.jobs, [&](int i) {
    const opl2fuzz::VectorLog& v = vectors[i];
    // Passing a `keep` path makes Render leave the log and the model's files in place. The folder
    // must already exist, as nothing here creates it.
    const Outputs chip = model.Render(v.log, o.vector_dir + "/" + v.name, v.name + ": " + v.what);
    // Each worker fills only its own element. The report is printed after all have finished, which
    // keeps it in the order of the vectors.
    differences[i] = FirstDifference(chip, RenderEmulator(v.log), v.log.sample_count);
  });
  int status = 0;
  for (size_t i = 0; i < vectors.size(); ++i) {
    const std::optional<Difference>& d = differences[i];
    std::printf("%-16s %6u samples  ", vectors[i].name.c_str(), vectors[i].log.sample_count);
    if (d) {
      std::printf("differs from sample %u (%s)\n", d->sample, d->what);
      status = 1;
    } else {
      std::printf("identical\n");
    }
  }
  return status;
}

int Fuzz(const Options& o, Model& model) {
  std::vector<std::string> classes;
  if (!o.log_class.empty()) classes.push_back(o.log_class);
  else for (const opl2fuzz::LogClass& c : opl2fuzz::LogClasses()) classes.push_back(c.name);
  std::map<std::string, ClassTally> tally;
  const auto start = std::chrono::steady_clock::now();
  auto minutes_gone = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60; };
  long done = 0;
  int status = 0;
  // A limit of 0 is ignored. The clock is read only between batches, so a run can overshoot its
  // minutes by the batch under way.
  while ((o.logs == 0 || done < o.logs) && (o.minutes == 0 || minutes_gone() < o.minutes)) {
    // With --logs 10 and 6 jobs the batches are 6 and 4.
    const int batch = static_cast<int>(o.logs ? std::min<long>(o.jobs, o.logs - done) : o.jobs);
    struct Result {
      std::string log_class;
      uint64_t seed;
      OplLog log;
      std::optional<Difference> first;
      ClassTally tally;
    };
    std::vector<Result> results(batch);
    ParallelFor(batch, o.jobs, [&](int i) {
      Result& r = results[i];
      // Seed and class depend only on the log's number, done + i, so the number of jobs does not
      // change which logs are tried. `done` must not move until the batch has finished.
      r.seed = o.seed + static_cast<uint64_t>(done + i);
      r.log_class = classes[static_cast<size_t>(done + i) % classes.size()];
      r.log = opl2fuzz::MakeFuzzLog(r.log_class, r.seed, o.samples);
      const Outputs chip = model.Render(r.log), emu = RenderEmulator(r.log);
      r.first = FirstDifference(chip, emu, r.log.sample_count);
      r.tally.logs = 1;
      r.tally.exact_logs = r.first ? 0 : 1;
      // Starts past the emulator's filler sample, which would otherwise count as an error.
      for (size_t n = kEmulatorLag; n < chip.dac.size(); ++n) {
        ++r.tally.samples;
        if (chip.dac[n] == emu.dac[n]) ++r.tally.identical;
        const double c = chip.dac[n], e = c - emu.dac[n];
        r.tally.signal += c * c;
        r.tally.noise += e * e;
      }
    });
    done += batch;
    // Results are merged on the main thread in seed order, so the difference explained is the one
    // with the lowest seed in the batch. The break after it leaves the rest of the batch out of
    // the tally.
    for (Result& r : results) {
      ClassTally& t = tally[r.log_class];
      t.logs += r.tally.logs;
      t.exact_logs += r.tally.exact_logs;
      t.samples += r.tally.samples;
      t.identical += r.tally.identical;
      t.signal += r.tally.signal;
      t.noise += r.tally.noise;
      if (!r.first) continue;
      status = 1;
      const std::string name = "fuzz-" + r.log_class + "-" + std::to_string(r.seed);
      if (o.survey) {
        std::printf("%s: first difference at sample %u (%s)\n", name.c_str(), r.first->sample, r.first->what);
        continue;
      }
      // Prints the options that recreate this log alone. --samples has to be repeated when it was
      // given, because MakeFuzzLog takes the length as an input.
      std::printf("%s (--class %s --seed %llu --logs 1%s):\n", name.c_str(), r.log_class.c_str(),
                  static_cast<unsigned long long>(r.seed),
                  o.samples ? (" --samples " + std::to_string(o.samples)).c_str() : "");
      Explain(model, o.jobs, r.log, *r.first, o.out_dir, name, o.minimize);
      break;
    }
    std::fflush(stdout);
    // A survey carries on after a difference, but status stays 1 and becomes its exit status.
    if (status != 0 && !o.survey) break;
  }
  std::printf("\n%-9s %6s %6s %12s %10s %9s\n", "class", "logs", "exact", "samples", "identical", "SNR dB");
  ClassTally all;
  for (const std::string& c : classes) {
    const ClassTally& t = tally[c];
    // A class that no log reached has an empty tally, and its row would divide by zero samples.
    if (t.logs == 0) continue;
    // The SNR compares the chip's power with that of the error: an error of a hundredth of the
    // signal's amplitude is a power ratio of 10000, or 40 dB. Without any error it prints as
    // infinity.
    std::printf("%-9s %6ld %6ld %12lld %9.3f%% %9.1f\n", c.c_str(), t.logs, t.exact_logs, t.samples,
                100.0 * static_cast<double>(t.identical) / static_cast<double>(t.samples),
                t.noise == 0 ? INFINITY : 10 * std::log10(t.signal / t.noise));
    all.logs += t.logs;
    all.exact_logs += t.exact_logs;
    all.samples += t.samples;
  }
  std::printf("%ld logs, %ld identical in every sample; %lld samples (%.1f s of sound) in %.1f minutes\n", all.logs,
              all.exact_logs, all.samples, static_cast<double>(all.samples) / 49716.0, minutes_gone());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  const Options o = ParseOptions(argc, argv);
  // An array and not a pointer to a literal, since mkdtemp writes the final name over the X's. dir
  // points into it.
  char dir_template[] = "/tmp/opl2-fuzz-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) Fail("cannot make a work folder in /tmp");
  Model model(o.model, dir);
  // --write-vectors takes precedence over --check, and fuzzing is what remains when neither is
  // given.
  const int status = !o.vector_dir.empty() ? WriteVectors(o, model) : !o.check.empty() ? Check(o, model) : Fuzz(o, model);
  rmdir(dir);
  return status;
}
