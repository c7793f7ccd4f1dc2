// The star pass on the hosted build, where its x87 arithmetic runs in software
// (platform/extended_real.h): the time of one DrawStarFrame over the 256 points, against
// a frame's 14.27 ms; and the time of each operation of the extended real.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "adintro/star_field.h"
#include "platform/hosted/virtual_pc.h"

namespace {

constexpr uint8_t kModeGraphics = 0x13;

void BM_DrawStarFrame(benchmark::State& state) {
  hosted::VirtualPcOptions options;
  options.time_of_day_hundredths = 4200;
  hosted::VirtualPc machine(options);
  hosted::InstallPc(&machine.pc());
  machine.pc().SetMode(kModeGraphics);
  GenerateStars();
  ResetStarView();
  for (auto _ : state) {
    DrawStarFrame();
    benchmark::ClobberMemory();
  }
  hosted::InstallPc(nullptr);
  state.SetItemsProcessed(state.iterations() * StarCount);
}
BENCHMARK(BM_DrawStarFrame)->Unit(benchmark::kMicrosecond);

// Operands of the star field's magnitudes: the lookups, coordinates and depths.
std::vector<ExtendedReal> StarFieldOperands() {
  std::mt19937 random(7);
  std::vector<ExtendedReal> values;
  for (int i = 0; i < 1024; ++i) {
    const auto integer = static_cast<int16_t>(static_cast<int>(random() % 501) - 250);
    values.push_back(NarrowToFloat48(ExtendedReal(integer) / ExtendedReal(7.0f)));
  }
  return values;
}

template <typename Operation>
void RunOperation(benchmark::State& state, Operation operation) {
  const std::vector<ExtendedReal> values = StarFieldOperands();
  size_t i = 0;
  for (auto _ : state) {
    ExtendedReal result = operation(values[i % values.size()], values[(i + 1) % values.size()]);
    benchmark::DoNotOptimize(result);
    ++i;
  }
}

void BM_Add(benchmark::State& state) {
  RunOperation(state, [](ExtendedReal a, ExtendedReal b) { return a + b; });
}
void BM_Multiply(benchmark::State& state) {
  RunOperation(state, [](ExtendedReal a, ExtendedReal b) { return a * b; });
}
void BM_Divide(benchmark::State& state) {
  RunOperation(state, [](ExtendedReal a, ExtendedReal b) { return a / b; });
}
void BM_NarrowToFloat48(benchmark::State& state) {
  RunOperation(state, [](ExtendedReal a, ExtendedReal b) { return NarrowToFloat48(a * b); });
}
BENCHMARK(BM_Add);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_NarrowToFloat48);

}  // namespace

BENCHMARK_MAIN();
