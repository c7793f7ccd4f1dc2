// The emulated YM3812's speed, rendering logs as opl-wav does (a block at a time):
//   b_9ch       nine busy FM and additive channels with the LFOs (10 s)
//   l06_mix     a long sparse piece over both EG counter wraps (24.9 s)
//   quiet_hour  one note and then silence: a_sine stretched to one hour
// Samples per second by Google Benchmark; `opl2_bench --instructions` runs each case once
// under valgrind's callgrind and prints the instructions a sample, a count that a busy
// machine does not disturb (`--render CASE` is the single run it measures).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl2.h"
#include "platform/hosted/opl2/opl_log.h"

namespace {

struct Case {
  const char* name;
  const char* vector;
  uint32_t samples;  // 0: the vector's own length
};
constexpr std::array<Case, 3> kCases = {{
    {"b_9ch", "b_9ch", 0},
    {"l06_mix", "l06_mix", 0},
    {"quiet_hour", "a_sine", 178972200},  // 3600 s at 3,579,545 / 72 Hz
}};

hosted::OplLog LoadCase(const Case& c) {
  hosted::OplLog log;
  std::string error;
  if (!hosted::ReadOplLog(std::string(MORV_VECTOR_DIR "/") + c.vector + ".log", &log, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  if (c.samples != 0) log.sample_count = c.samples;
  return log;
}

// One whole rendering; returns a sum of the samples, so that none can be left out.
__attribute__((noinline)) int64_t RenderCase(const hosted::OplLog& log) {
  hosted::OplLogRenderer renderer(log);
  std::vector<int16_t> block(8192);
  int64_t sum = 0;
  for (size_t made; (made = renderer.Render(block.size(), block.data())) != 0;) {
    for (size_t i = 0; i < made; ++i) sum += block[i];
  }
  return sum;
}

void BM_Render(benchmark::State& state, const Case* c) {
  const hosted::OplLog log = LoadCase(*c);
  int64_t samples = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderCase(log));
    samples += log.sample_count;
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

// Each case once under callgrind, counting only RenderCase.
int PrintInstructions(const char* self) {
  std::printf("%-12s %14s %14s %12s\n", "case", "samples", "instructions", "per sample");
  for (const Case& c : kCases) {
    const std::string command = std::string("valgrind --tool=callgrind --callgrind-out-file=/dev/null "
                                            "--toggle-collect='*RenderCase*' '") +
                                self + "' --render " + c.name + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return 1;
    char line[512];
    unsigned long long collected = 0;
    while (std::fgets(line, sizeof line, out)) {
      const char* at = std::strstr(line, "Collected : ");
      if (at) collected = std::strtoull(at + 12, nullptr, 10);
    }
    if (pclose(out) != 0 || collected == 0) {
      std::fprintf(stderr, "opl2_bench: '%s' failed (is valgrind installed?)\n", command.c_str());
      return 1;
    }
    const uint32_t samples = LoadCase(c).sample_count;
    std::printf("%-12s %14u %14llu %12.1f\n", c.name, samples, collected,
                static_cast<double>(collected) / samples);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--instructions") == 0) return PrintInstructions(argv[0]);
  if (argc == 3 && std::strcmp(argv[1], "--render") == 0) {
    for (const Case& c : kCases) {
      if (std::strcmp(argv[2], c.name) != 0) continue;
      benchmark::DoNotOptimize(RenderCase(LoadCase(c)));
      return 0;
    }
    std::fprintf(stderr, "opl2_bench: no case '%s'\n", argv[2]);
    return 1;
  }
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Opl2/") + c.name).c_str(), BM_Render, &c)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
