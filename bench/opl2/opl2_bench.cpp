// Samples per second of the emulated YM3812 on one core, rendering the b_9ch reference log
// (nine busy FM/additive channels with LFOs). Goal: at least 15 million.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hosted/opl2/opl2.h"
#include "platform/hosted/opl2/opl_log.h"

namespace {

const hosted::OplLog& B9chLog() {
  static const hosted::OplLog log = [] {
    hosted::OplLog l;
    std::string error;
    if (!hosted::ReadOplLog(MORV_VECTOR_DIR "/b_9ch.log", &l, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return l;
  }();
  return log;
}

void BM_Opl2B9ch(benchmark::State& state) {
  const hosted::OplLog& log = B9chLog();
  int64_t samples = 0;
  for (auto _ : state) {
    hosted::Opl2 chip;
    size_t next = 0;
    int32_t sum = 0;
    for (uint32_t n = 0; n < log.sample_count; ++n) {
      for (; next < log.writes.size() && log.writes[next].sample == n; ++next) {
        chip.WriteAddress(log.writes[next].reg);
        chip.WriteData(log.writes[next].value);
      }
      sum += chip.GenerateSample();
    }
    benchmark::DoNotOptimize(sum);
    samples += log.sample_count;
  }
  state.SetItemsProcessed(samples);
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Opl2B9ch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
