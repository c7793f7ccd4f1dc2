// The emulated YM3812 against the reference vectors (logs rendered by a gate-level model
// of the chip), plus a few focused checks of parts that the vectors only see indirectly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl2.h"
#include "platform/hosted/opl2/opl_log.h"

namespace {

using hosted::Opl2;

const std::string kVectorDir = MORV_VECTOR_DIR;

// The share of identical samples (after the best lag) reached per vector; a run below its
// floor fails. Raise a floor when the emulator gets closer; never lower one.
const std::map<std::string, double> kIdenticalFloorPercent = {
    {"a_sine", 100.0},          {"b_9ch", 100.0},
    {"c_rhythm", 100.0},         {"d1_sine_ar15", 100.0},
    {"d2_sine_tl20", 100.0},    {"d3_attack8", 100.0},
    {"d4_decay6", 100.0},       {"d5_fb4", 100.0},
    {"d6_fm", 100.0},           {"d_timers", 100.0},
    {"e_csm", 100.0},            {"f_wse_off", 100.0},
    {"r1_bd", 100.0},            {"r2_sd", 100.0},
    {"r3_tom", 100.0},           {"r4_tc", 100.0},
    {"r5_hh", 100.0},            {"t01_trem_deep", 100.0},
    {"t02_trem_shallow", 100.0}, {"t03_vib_deep", 100.0},
    {"t04_vib_shallow", 100.0}, {"t05_ws1", 100.0},
    {"t06_ws2", 100.0},         {"t07_ws3", 100.0},
    {"t08_ar15_block1", 100.0}, {"t09_attack_ar4", 100.0},
    {"t10_sl15_decay", 100.0},  {"t11_egt0_perc", 100.0},
    {"t12_ksl3_high", 100.0},   {"t13_ksr_decay", 100.0},
    {"t14_release_rr3", 100.0}, {"t15_fm_deep", 100.0},
    {"t16_fb7", 100.0},         {"t17_additive", 100.0},
    {"t18_nts1_ksr", 100.0},
    // The timing vectors: each class of write on every slot, channel and phase.
    {"x01_operator", 100.0},    {"x02_channel", 100.0},
    {"x03_keys", 100.0},         {"x04_connection", 100.0},
    {"x05_lfo", 100.0},          {"x06_rhythm", 100.0},
    {"x07_timers", 100.0},       {"x08_csm", 100.0},
    {"x09_test_bits", 100.0},    {"x10_tremolo_switched", 100.0},
    // Short fuzzed logs, one per class of write.
    {"y_all", 100.0},            {"y_channel", 100.0},
    {"y_csm", 100.0},            {"y_lfo", 100.0},
    {"y_music", 100.0},          {"y_operator", 100.0},
    {"y_rhythm", 100.0},         {"y_test", 100.0},
    {"y_timers", 100.0},
};

constexpr int kMaxLag = 4;

struct Match {
  int lag = 0;
  double identical_percent = 0;
  double snr_db = 0;
};

// mine[n] is compared with reference[n + lag]: the chip's pipeline puts its output later.
Match BestLagMatch(const std::vector<int16_t>& mine, const std::vector<int16_t>& reference) {
  Match best;
  size_t best_equal = 0;
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    size_t equal = 0;
    for (size_t n = 0; n + lag < reference.size() && n < mine.size(); ++n) {
      if (mine[n] == reference[n + lag]) ++equal;
    }
    if (lag == 0 || equal > best_equal) {
      best_equal = equal;
      best.lag = lag;
    }
  }
  double signal = 0, noise = 0;
  size_t compared = 0;
  for (size_t n = 0; n + best.lag < reference.size() && n < mine.size(); ++n, ++compared) {
    const double r = reference[n + best.lag], d = r - mine[n];
    signal += r * r;
    noise += d * d;
  }
  best.identical_percent = compared ? 100.0 * best_equal / compared : 0;
  best.snr_db = noise == 0 ? INFINITY : 10.0 * std::log10(signal / noise);
  return best;
}

bool SameTrace(const std::vector<hosted::OplStatusChange>& a,
               const std::vector<hosted::OplStatusChange>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.sample == y.sample && x.status == y.status;
  });
}

std::vector<std::string> VectorNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kVectorDir)) {
    if (entry.path().extension() == ".log") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Long vectors --------------------------------------------------------------------
//
// The long vectors run past the chip's long periods (the EG counter's wrap, the noise
// register's period); most of them are kept as their log, their status trace and a digest
// of every block of 4,096 samples of each output (NAME.blocks), one of them in full.

constexpr size_t kBlockSamples = 4096;

// Our output in the chip's sample numbers: the chip puts a frame out one sample after we
// make it, and its sample 0 is the silence that the reset left in the DAC.
std::vector<int16_t> AsTheChipPutsItOut(const std::vector<int16_t>& mine) {
  std::vector<int16_t> out(mine.size(), 0);
  if (!mine.empty()) std::copy(mine.begin(), mine.end() - 1, out.begin() + 1);
  return out;
}

// "" when equal; else how many samples differ, the first of them, its block and both values.
std::string SampleDifference(const std::vector<int16_t>& mine, const std::vector<int16_t>& chip) {
  if (mine.size() != chip.size()) {
    return std::to_string(mine.size()) + " samples here, " + std::to_string(chip.size()) + " in the chip";
  }
  size_t first = mine.size(), count = 0;
  for (size_t n = 0; n < mine.size(); ++n) {
    if (mine[n] == chip[n]) continue;
    if (count++ == 0) first = n;
  }
  if (count == 0) return "";
  return std::to_string(count) + " samples differ, the first at sample " + std::to_string(first) +
         " (block " + std::to_string(first / kBlockSamples) + "): " + std::to_string(mine[first]) +
         " here, " + std::to_string(chip[first]) + " in the chip";
}

// FNV-1a, 64 bits, over the samples as the vector files hold them (16-bit little-endian).
uint64_t BlockDigest(const int16_t* samples, size_t count) {
  uint64_t h = 0xCBF29CE484222325u;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    for (const uint8_t byte : {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}) {
      h = (h ^ byte) * 0x100000001B3u;
    }
  }
  return h;
}

struct BlockDigests {
  std::vector<uint64_t> dac, linear;  // by block
};

// NAME.blocks: "<first sample> <pcm digest> <lin.pcm digest>" a line, '#' comments.
bool ReadBlockDigests(const std::string& path, BlockDigests* digests) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned long long first = 0, dac = 0, linear = 0;
    if (std::sscanf(line.c_str(), "%llu %llx %llx", &first, &dac, &linear) != 3 ||
        first != digests->dac.size() * kBlockSamples) {
      return false;
    }
    digests->dac.push_back(dac);
    digests->linear.push_back(linear);
  }
  return !digests->dac.empty();
}

// "" when every block's digest is the chip's; else how many differ and the first.
std::string BlockDifference(const std::vector<int16_t>& mine, const std::vector<uint64_t>& chip) {
  const size_t blocks = (mine.size() + kBlockSamples - 1) / kBlockSamples;
  if (blocks != chip.size()) {
    return std::to_string(blocks) + " blocks here, " + std::to_string(chip.size()) + " in the chip";
  }
  size_t first = blocks, count = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t start = b * kBlockSamples;
    if (BlockDigest(mine.data() + start, std::min(kBlockSamples, mine.size() - start)) == chip[b]) continue;
    if (count++ == 0) first = b;
  }
  if (count == 0) return "";
  return std::to_string(count) + " of " + std::to_string(blocks) + " blocks differ, the first block " +
         std::to_string(first) + " (samples " + std::to_string(first * kBlockSamples) + "-" +
         std::to_string(std::min(mine.size(), (first + 1) * kBlockSamples) - 1) + ")";
}

// "" when the traces are equal; else the first change that differs.
std::string TraceDifference(const std::vector<hosted::OplStatusChange>& mine,
                            const std::vector<hosted::OplStatusChange>& chip) {
  for (size_t i = 0; i < std::max(mine.size(), chip.size()); ++i) {
    auto text = [i](const std::vector<hosted::OplStatusChange>& t) {
      if (i >= t.size()) return std::string("none");
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%02Xh at sample %u", t[i].status, t[i].sample);
      return std::string(buffer);
    };
    if (text(mine) != text(chip)) {
      return "status change " + std::to_string(i) + ": " + text(mine) + " here, " + text(chip) + " in the chip";
    }
  }
  return "";
}

bool IsLongVector(const std::string& name) { return name.rfind("l0", 0) == 0; }

// Every sample of every long vector, its DAC output and its 18-bit sum, and its status trace.
TEST(Opl2Vectors, LongVectorsAreExactOverTheirWholeLength) {
  const char* const kLongVectors[] = {"l01_eg_wrap", "l02_eg_wrap2", "l03_lfo",
                                      "l04_noise",   "l05_timers",   "l06_mix"};
  for (const char* name : kLongVectors) {
    SCOPED_TRACE(name);
    const std::string base = kVectorDir + "/" + name;
    hosted::OplLog log;
    std::string error;
    ASSERT_TRUE(hosted::ReadOplLog(base + ".log", &log, &error)) << error;
    const hosted::OplRender render = hosted::RenderOplLog(log);
    const std::vector<int16_t> dac = AsTheChipPutsItOut(render.dac);
    const std::vector<int16_t> linear = AsTheChipPutsItOut(render.linear);
    if (std::filesystem::exists(base + ".pcm")) {
      EXPECT_EQ(SampleDifference(dac, hosted::ReadOplPcm(base + ".pcm")), "") << name << ".pcm";
      EXPECT_EQ(SampleDifference(linear, hosted::ReadOplPcm(base + ".lin.pcm")), "") << name << ".lin.pcm";
    } else {
      BlockDigests digests;
      ASSERT_TRUE(ReadBlockDigests(base + ".blocks", &digests)) << base << ".blocks";
      EXPECT_EQ(BlockDifference(dac, digests.dac), "") << name << ".pcm";
      EXPECT_EQ(BlockDifference(linear, digests.linear), "") << name << ".lin.pcm";
    }
    EXPECT_EQ(TraceDifference(render.status, hosted::ReadOplStatusTrace(base + ".status")), "");
  }
}

TEST(Opl2Vectors, EveryVectorReachesItsFloor) {
  const std::vector<std::string> names = VectorNames();
  ASSERT_FALSE(names.empty()) << "no vectors in " << kVectorDir;

  std::printf("%-18s %4s %10s %9s %7s\n", "vector", "lag", "identical", "SNR dB", "status");
  for (const std::string& name : names) {
    if (IsLongVector(name)) continue;
    SCOPED_TRACE(name);
    hosted::OplLog log;
    std::string error;
    ASSERT_TRUE(hosted::ReadOplLog(kVectorDir + "/" + name + ".log", &log, &error)) << error;
    const hosted::OplRender render = hosted::RenderOplLog(log);
    const std::vector<int16_t> reference = hosted::ReadOplPcm(kVectorDir + "/" + name + ".pcm");
    ASSERT_EQ(reference.size(), render.dac.size());
    const Match match = BestLagMatch(render.dac, reference);
    const auto expected_trace = hosted::ReadOplStatusTrace(kVectorDir + "/" + name + ".status");
    const bool status_equal = SameTrace(render.status, expected_trace);
    std::printf("%-18s %4d %9.3f%% %9.1f %7s\n", name.c_str(), match.lag, match.identical_percent,
                match.snr_db, status_equal ? "yes" : "no");

    const auto floor = kIdenticalFloorPercent.find(name);
    ASSERT_NE(floor, kIdenticalFloorPercent.end()) << "new vector: give it a floor";
    EXPECT_GE(match.identical_percent, floor->second);
    EXPECT_TRUE(status_equal);
  }
}

// The linear sum before the DAC format, wherever the DAC output is identical.
TEST(Opl2Vectors, LinearSumMatchesWhereTheDacOutputDoes) {
  for (const std::string& name : VectorNames()) {
    if (IsLongVector(name)) continue;
    const auto floor = kIdenticalFloorPercent.find(name);
    if (floor == kIdenticalFloorPercent.end() || floor->second < 100.0) continue;
    SCOPED_TRACE(name);
    hosted::OplLog log;
    std::string error;
    ASSERT_TRUE(hosted::ReadOplLog(kVectorDir + "/" + name + ".log", &log, &error)) << error;
    const hosted::OplRender render = hosted::RenderOplLog(log);
    const Match match = BestLagMatch(render.linear, hosted::ReadOplPcm(kVectorDir + "/" + name + ".lin.pcm"));
    EXPECT_EQ(match.identical_percent, 100.0);
  }
}

// ---- Focused checks -------------------------------------------------------------------

TEST(Opl2Roms, KnownEntries) {
  // Ends of the ranges the chip's ROMs hold.
  EXPECT_EQ(Opl2::LogSinRom(0), 2137);
  EXPECT_EQ(Opl2::LogSinRom(255), 0);
  EXPECT_EQ(Opl2::ExpRom(0), 0);
  EXPECT_EQ(Opl2::ExpRom(255), 1018);
  // A few inner entries, worked by hand from the defining formulas.
  EXPECT_EQ(Opl2::LogSinRom(1), 1731);  // -log2(sin(1.5 pi/512)) * 256 = 1730.7
  EXPECT_EQ(Opl2::LogSinRom(128), 127);  // -log2(sin(128.5 pi/512)) * 256 = 126.8
  EXPECT_EQ(Opl2::ExpRom(1), 3);         // (2^(1/256) - 1) * 1024 = 2.77
  EXPECT_EQ(Opl2::ExpRom(128), 424);     // (2^0.5 - 1) * 1024 = 424.2
  for (int i = 1; i < 256; ++i) {
    EXPECT_LE(Opl2::LogSinRom(i), Opl2::LogSinRom(i - 1));
    EXPECT_GE(Opl2::ExpRom(i), Opl2::ExpRom(i - 1));
  }
}

TEST(Opl2Dac, TenBitMantissaTruncatedTowardMinusInfinity) {
  struct Case {
    int32_t linear;
    int16_t dac;
  };
  const Case cases[] = {
      {0, 0},          {511, 511},       {-512, -512},     {512, 512},      {513, 512},
      {-513, -514},    {1023, 1022},     {1024, 1024},     {2047, 2044},    {-1, -1},
      {-1025, -1028},  {4095, 4088},     {32767, 32704},   {-32768, -32768}, {40000, 32704},
      {-40000, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(Opl2::DacValue(c.linear), c.dac) << c.linear;
}

// A register write at the pace the chip takes them: two frames after the one before. (The
// chip stores a write when its slot or channel comes round, so writes that come faster
// may reach their slots out of order.)
void Write(Opl2& chip, uint8_t reg, uint8_t value) {
  chip.GenerateSample();
  chip.GenerateSample();
  chip.WriteAddress(reg);
  chip.WriteData(value);
}

// The sequence a sound-card probe runs: timers reset, then timer 1 started with a one-tick
// period and left running.
TEST(Opl2Timers, ProbeSequence) {
  Opl2 chip;
  Write(chip, 0x04, 0x60);
  Write(chip, 0x04, 0x80);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  EXPECT_EQ(chip.ReadStatus() & 0x06, 0x06);  // undriven bits through the pull-ups
  Write(chip, 0x02, 0xFF);
  Write(chip, 0x04, 0x21);
  for (int i = 0; i < 100; ++i) chip.GenerateSample();
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xC0);
  Write(chip, 0x04, 0x80);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
}

TEST(Opl2Timers, PeriodsMasksAndReset) {
  Opl2 chip;
  Write(chip, 0x02, 0xF0);  // 16 ticks of 4 frames
  Write(chip, 0x03, 0xFF);  // 1 tick of 16 frames
  Write(chip, 0x04, 0x01);  // timer 1 only
  int first_flag = -1;
  for (int n = 0; n < 200 && first_flag < 0; ++n) {
    chip.GenerateSample();
    if (chip.ReadStatus() & 0x40) first_flag = n;
  }
  // Timer 1 sees its start two frames after the write, then 16 ticks: 64 frames, less up
  // to 3 for the tick's phase (the frame it starts in counts its tick).
  EXPECT_GE(first_flag, 62);
  EXPECT_LE(first_flag, 65);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xC0);

  // Masking a timer holds its flag cleared; the other timer still raises IRQ.
  Write(chip, 0x04, 0x43);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  for (int n = 0; n < 40; ++n) chip.GenerateSample();
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xA0);

  // Stopping leaves the flags; the IRQ reset bit clears them and changes nothing else.
  Write(chip, 0x04, 0x40);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xA0);
  Write(chip, 0x04, 0x80);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  for (int n = 0; n < 100; ++n) chip.GenerateSample();
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
}

// Renders channel 0 playing a sine note, with the key-on written to `key_register`.
std::vector<int16_t> RenderNote(uint8_t key_register, uint8_t wave_select_value, bool wse_first) {
  Opl2 chip;
  if (wse_first) Write(chip, 0x01, 0x20);
  Write(chip, 0x23, 0x01);
  Write(chip, 0x43, 0x00);
  Write(chip, 0x63, 0xF0);
  Write(chip, 0x83, 0x00);
  Write(chip, 0xE3, wave_select_value);
  if (!wse_first) Write(chip, 0x01, 0x20);
  Write(chip, 0x40, 0x3F);
  Write(chip, 0xA0, 0x44);
  Write(chip, key_register, 0x32);
  std::vector<int16_t> out(2000);
  for (int16_t& s : out) s = chip.GenerateSample();
  return out;
}

// The largest difference between two renderings, sample by sample.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

TEST(Opl2Registers, ChannelRegisterGapsAliasTheFirstChannels) {
  const std::vector<int16_t> direct = RenderNote(0xB0, 0, true);
  ASSERT_GT(*std::max_element(direct.begin(), direct.end()), 4000);
  // Offsets 9, A, B act on channels 0, 1, 2, and E, F on 0, 1: the same note. (They are
  // stored at their own row's time, so the barely audible op1 starts a frame earlier.)
  EXPECT_LE(MaxDifference(RenderNote(0xB9, 0, true), direct), 64);
  EXPECT_LE(MaxDifference(RenderNote(0xBE, 0, true), direct), 64);
  const std::vector<int16_t> ignored = RenderNote(0xBC, 0, true);  // offsets C, D: nothing
  EXPECT_TRUE(std::all_of(ignored.begin(), ignored.end(), [](int16_t s) { return s == 0; }));
}

TEST(Opl2Registers, WaveSelectWritesNeedWse) {
  auto min_of = [](const std::vector<int16_t>& v) { return *std::min_element(v.begin(), v.end()); };
  // Half-sine selected while WSE is on: no negative half-waves.
  EXPECT_EQ(min_of(RenderNote(0xB0, 1, true)), 0);
  // The same write while WSE is off is lost, even after WSE is set: still a full sine.
  EXPECT_LT(min_of(RenderNote(0xB0, 1, false)), -3000);
}

TEST(Opl2Reset, ClearsRegistersAndSilences) {
  Opl2 chip;
  Write(chip, 0x01, 0x20);
  Write(chip, 0x23, 0x01);
  Write(chip, 0x63, 0xF0);
  Write(chip, 0x40, 0x3F);
  Write(chip, 0xA0, 0x44);
  Write(chip, 0xB0, 0x32);
  Write(chip, 0x02, 0xFF);
  Write(chip, 0x04, 0x01);
  int16_t peak = 0;
  for (int n = 0; n < 500; ++n) peak = std::max(peak, chip.GenerateSample());
  ASSERT_GT(peak, 3000);
  ASSERT_EQ(chip.ReadStatus() & 0xE0, 0xC0);
  chip.Reset();
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(chip.GenerateSample(), 0);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);  // timer stopped by the reset
}

}  // namespace
