// The emulated YM3812 against the reference vectors (logs rendered by a gate-level model
// of the chip) and against its own earlier output for a few logs they do not cover, plus a
// few focused checks of parts that the vectors only see indirectly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosted/opl2/opl2.h"
#include "platform/hosted/opl2/opl_log.h"

namespace {

using hosted::Opl2;

const std::string kVectorDir = MORV_VECTOR_DIR;

// Every vector, each expected identical to the chip in every sample: the DAC output and the
// 18-bit sum at a lag of one sample (the chip puts a frame out one sample after we make
// it), and the status trace. A vector in the folder that is not listed fails, and so does
// a listed one that is missing.
const char* const kExactVectors[] = {
    // Whole pieces.
    "a_sine", "b_9ch", "c_rhythm", "d_timers", "e_csm", "f_wse_off",
    // One feature each.
    "d1_sine_ar15", "d2_sine_tl20", "d3_attack8", "d4_decay6", "d5_fb4", "d6_fm",
    "r1_bd", "r2_sd", "r3_tom", "r4_tc", "r5_hh",
    "t01_trem_deep", "t02_trem_shallow", "t03_vib_deep", "t04_vib_shallow", "t05_ws1",
    "t06_ws2", "t07_ws3", "t08_ar15_block1", "t09_attack_ar4", "t10_sl15_decay",
    "t11_egt0_perc", "t12_ksl3_high", "t13_ksr_decay", "t14_release_rr3", "t15_fm_deep",
    "t16_fb7", "t17_additive", "t18_nts1_ksr",
    // The timing vectors: each class of write on every slot, channel and phase.
    "x01_operator", "x02_channel", "x03_keys", "x04_connection", "x05_lfo", "x06_rhythm",
    "x07_timers", "x08_csm", "x09_test_bits", "x10_tremolo_switched",
    // Short fuzzed logs, one per class of write.
    "y_all", "y_channel", "y_csm", "y_lfo", "y_music", "y_operator", "y_rhythm", "y_test",
    "y_timers",
    // Long ones, past the EG counter's wraps, the noise register's period, the LFOs' and
    // the timers' (most of them kept as a digest of every block of 4,096 samples).
    "l01_eg_wrap", "l02_eg_wrap2", "l03_lfo", "l04_noise", "l05_timers", "l06_mix",
};

// The logs in a folder of test data, by name.
std::vector<std::string> LogNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".log") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Comparing with the chip ----------------------------------------------------------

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

// "" when every block's digest is the chip's (or whatever `there` names); else how many
// differ and the first.
std::string BlockDifference(const std::vector<int16_t>& mine, const std::vector<uint64_t>& chip,
                            const std::string& there = "in the chip") {
  const size_t blocks = (mine.size() + kBlockSamples - 1) / kBlockSamples;
  if (blocks != chip.size()) {
    return std::to_string(blocks) + " blocks here, " + std::to_string(chip.size()) + " " + there;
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
                            const std::vector<hosted::OplStatusChange>& chip,
                            const std::string& there = "in the chip") {
  for (size_t i = 0; i < std::max(mine.size(), chip.size()); ++i) {
    auto text = [i](const std::vector<hosted::OplStatusChange>& t) {
      if (i >= t.size()) return std::string("none");
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%02Xh at sample %u", t[i].status, t[i].sample);
      return std::string(buffer);
    };
    if (text(mine) != text(chip)) {
      return "status change " + std::to_string(i) + ": " + text(mine) + " here, " + text(chip) + " " + there;
    }
  }
  return "";
}

TEST(Opl2Vectors, TheFolderHoldsTheListedVectors) {
  std::vector<std::string> listed(std::begin(kExactVectors), std::end(kExactVectors));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(LogNames(kVectorDir), listed) << "in " << kVectorDir;
}

class Opl2Vector : public testing::TestWithParam<const char*> {};

TEST_P(Opl2Vector, IsExactInEverySample) {
  const std::string name = GetParam();
  const std::string base = kVectorDir + "/" + name;
  hosted::OplLog log;
  std::string error;
  ASSERT_TRUE(hosted::ReadOplLog(base + ".log", &log, &error)) << error;
  const hosted::OplRender render = hosted::RenderOplLog(log);
  const std::vector<int16_t> dac = AsTheChipPutsItOut(render.dac);
  const std::vector<int16_t> linear = AsTheChipPutsItOut(render.linear);
  if (std::filesystem::exists(base + ".blocks")) {
    BlockDigests digests;
    ASSERT_TRUE(ReadBlockDigests(base + ".blocks", &digests)) << base << ".blocks";
    EXPECT_EQ(BlockDifference(dac, digests.dac), "") << name << ".pcm";
    EXPECT_EQ(BlockDifference(linear, digests.linear), "") << name << ".lin.pcm";
  } else {
    EXPECT_EQ(SampleDifference(dac, hosted::ReadOplPcm(base + ".pcm")), "") << name << ".pcm";
    EXPECT_EQ(SampleDifference(linear, hosted::ReadOplPcm(base + ".lin.pcm")), "") << name << ".lin.pcm";
  }
  EXPECT_EQ(TraceDifference(render.status, hosted::ReadOplStatusTrace(base + ".status")), "")
      << name << ".status";
}

INSTANTIATE_TEST_SUITE_P(Opl2Vectors, Opl2Vector, testing::ValuesIn(kExactVectors),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- Our own output from before ------------------------------------------------------
//
// Not the chip's: what this emulator made of a few logs before it was rewritten for speed,
// when it was identical to every vector above. They cover what the vectors do not: rhythm
// mode switched off and on again after odd and even numbers of frames while the five drums
// and the melodic voices of channels 7 and 8 sound with feedback, FM and every waveform
// (the history HH and TOM keep as drums must come back to them in the right order), and
// test bit 7 set and cleared between the switches. Written by
// tools/opl2-fuzz/rhythm_switch_logs.py; kept as a digest of every block of 4,096 samples
// and the status trace. Both sides are ours, so there is no lag between them.
const std::string kOwnOutputDir = MORV_OWN_OUTPUT_DIR;

const char* const kOwnOutputs[] = {"rhythm_drums_only", "rhythm_switched", "rhythm_test_bit"};

TEST(Opl2OwnOutput, TheFolderHoldsTheListedLogs) {
  EXPECT_EQ(LogNames(kOwnOutputDir), std::vector<std::string>(std::begin(kOwnOutputs), std::end(kOwnOutputs)))
      << "in " << kOwnOutputDir;
}

class Opl2OwnOutput : public testing::TestWithParam<const char*> {};

TEST_P(Opl2OwnOutput, IsTheSameAsBefore) {
  const std::string name = GetParam();
  const std::string base = kOwnOutputDir + "/" + name;
  hosted::OplLog log;
  std::string error;
  ASSERT_TRUE(hosted::ReadOplLog(base + ".log", &log, &error)) << error;
  const hosted::OplRender render = hosted::RenderOplLog(log);
  BlockDigests digests;
  ASSERT_TRUE(ReadBlockDigests(base + ".blocks", &digests)) << base << ".blocks";
  EXPECT_EQ(BlockDifference(render.dac, digests.dac, "before"), "") << name << ".pcm";
  EXPECT_EQ(BlockDifference(render.linear, digests.linear, "before"), "") << name << ".lin.pcm";
  EXPECT_EQ(TraceDifference(render.status, hosted::ReadOplStatusTrace(base + ".status"), "before"), "")
      << name << ".status";
}

INSTANTIATE_TEST_SUITE_P(Opl2OwnOutputs, Opl2OwnOutput, testing::ValuesIn(kOwnOutputs),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The comparison itself: a one-sample delay, a changed sample and a changed block are
// each found, and reported where they are.
TEST(Opl2VectorComparison, FindsADelayAChangedSampleAndAChangedBlock) {
  std::vector<int16_t> chip(3 * kBlockSamples + 100);
  for (size_t n = 1; n < chip.size(); ++n) chip[n] = static_cast<int16_t>((n * 37) % 2001 - 1000);
  std::vector<int16_t> mine(chip.begin() + 1, chip.end());
  mine.push_back(0);
  EXPECT_EQ(SampleDifference(AsTheChipPutsItOut(mine), chip), "");
  EXPECT_NE(SampleDifference(mine, chip).find("the first at sample 0 (block 0)"), std::string::npos);
  std::vector<int16_t> changed = chip;
  changed[2 * kBlockSamples + 5] += 1;
  EXPECT_EQ(SampleDifference(changed, chip),
            "1 samples differ, the first at sample 8197 (block 2): " + std::to_string(changed[8197]) +
                " here, " + std::to_string(chip[8197]) + " in the chip");
  std::vector<uint64_t> digests;
  for (size_t start = 0; start < chip.size(); start += kBlockSamples) {
    digests.push_back(BlockDigest(chip.data() + start, std::min(kBlockSamples, chip.size() - start)));
  }
  EXPECT_EQ(BlockDifference(chip, digests), "");
  EXPECT_EQ(BlockDifference(changed, digests), "1 of 4 blocks differ, the first block 2 (samples 8192-12287)");
  changed.back() += 1;  // the short last block counts too
  EXPECT_EQ(BlockDifference(changed, digests), "2 of 4 blocks differ, the first block 2 (samples 8192-12287)");
  // FNV-1a of the bytes 01 00 (the sample 1), worked by hand.
  const int16_t one = 1;
  EXPECT_EQ(BlockDigest(&one, 1), ((0xCBF29CE484222325u ^ 1) * 0x100000001B3u) * 0x100000001B3u);
}

// ---- Quiet frames ----------------------------------------------------------------------
//
// A quiet chip makes its frames without working them through and catches up when
// something happens. Notes on every channel with random operators (feedback, waveforms,
// the LFOs, F-numbers of 0 and a few units, whose phases stand at or creep past 0 and
// 512), released into silences of random length, with writes that land in the silences
// (F-number, feedback, waveform, rhythm, the timers), over the EG counter's wrap: a chip
// that skips must give the same samples and status as one that works every frame.

struct Lcg {
  uint64_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

struct ChipPair {
  Opl2 skipping{true};
  Opl2 working{false};
  uint32_t sample = 0;
  std::string difference;

  void Write(uint8_t reg, uint8_t value) {
    for (Opl2* chip : {&skipping, &working}) {
      chip->WriteAddress(reg);
      chip->WriteData(value);
    }
    Run(2);  // the chip's pace
  }
  void Run(uint32_t samples) {
    for (uint32_t n = 0; n < samples && difference.empty(); ++n, ++sample) {
      const int16_t a = skipping.GenerateSample(), b = working.GenerateSample();
      if (a != b || skipping.LastLinearSample() != working.LastLinearSample() ||
          skipping.ReadStatus() != working.ReadStatus()) {
        difference = "sample " + std::to_string(sample) + ": " + std::to_string(a) + " skipping, " +
                     std::to_string(b) + " working every frame";
      }
    }
  }
};

void RandomNotes(ChipPair& chips, Lcg& random) {
  for (int ch = 0; ch < 9; ++ch) {
    const int op1 = (ch % 3) + 8 * (ch / 3);
    for (const int offset : {op1, op1 + 3}) {
      chips.Write(static_cast<uint8_t>(0x20 + offset), static_cast<uint8_t>(random.Next(256)));
      chips.Write(static_cast<uint8_t>(0x40 + offset), static_cast<uint8_t>(random.Next(256) & 0xDF));
      chips.Write(static_cast<uint8_t>(0x60 + offset), static_cast<uint8_t>(0x80 + random.Next(128)));
      chips.Write(static_cast<uint8_t>(0x80 + offset), static_cast<uint8_t>(random.Next(256) | 0x08));
      chips.Write(static_cast<uint8_t>(0xE0 + offset), static_cast<uint8_t>(random.Next(4)));
    }
    chips.Write(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(random.Next(16)));
    const uint32_t kinds[] = {0, 1, 3, random.Next(1024)};
    const uint32_t fnum = kinds[random.Next(4)];
    chips.Write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
    chips.Write(static_cast<uint8_t>(0xB0 + ch),
                static_cast<uint8_t>(0x20 | (random.Next(8) << 2) | (fnum >> 8)));
  }
}

TEST(Opl2QuietFrames, SkippingThemChangesNoSample) {
  Lcg random{24};
  ChipPair chips;
  chips.Write(0x01, 0x20);
  while (chips.sample < 1200000 && chips.difference.empty()) {
    chips.Write(0xBD, static_cast<uint8_t>(random.Next(4) == 0 ? 0x20 | random.Next(256) : random.Next(4) << 6));
    RandomNotes(chips, random);
    chips.Run(500 + random.Next(3000));
    for (int ch = 0; ch < 9; ++ch) chips.Write(static_cast<uint8_t>(0xB0 + ch), 0);
    chips.Write(0xBD, static_cast<uint8_t>(random.Next(4) == 0 ? 0x20 : 0));
    // The silence, with now and then a write into it.
    for (int part = random.Next(4); part >= 0; --part) {
      chips.Run(random.Next(40000));
      switch (random.Next(6)) {
        case 0: chips.Write(static_cast<uint8_t>(0xA0 + random.Next(9)), static_cast<uint8_t>(random.Next(256))); break;
        case 1: chips.Write(static_cast<uint8_t>(0xC0 + random.Next(9)), static_cast<uint8_t>(random.Next(16))); break;
        case 2: chips.Write(static_cast<uint8_t>(0xE0 + random.Next(0x16)), static_cast<uint8_t>(random.Next(4))); break;
        case 3: chips.Write(0xBD, static_cast<uint8_t>(random.Next(2) << 5)); break;
        case 4: chips.Write(0x04, static_cast<uint8_t>(random.Next(2) ? 0x80 : random.Next(4))); break;
        default: break;
      }
    }
  }
  EXPECT_EQ(chips.difference, "");
  EXPECT_GT(chips.skipping.QuietFramesMade(), chips.sample / 2);  // the silences were skipped
  EXPECT_EQ(chips.working.QuietFramesMade(), 0u);
}

// A silent op1 with feedback stopped or creeping at the phases where its history decides
// its output (0 and 512), then heard at once: its first outputs show the history.
TEST(Opl2QuietFrames, ASilentOperatorKeepsItsFeedbackHistory) {
  uint64_t quiet = 0;
  for (uint32_t fast_frames = 500; fast_frames < 1040; fast_frames += fast_frames == 522 ? 490 : 1) {
    for (const uint8_t creep : {0, 1, 2}) {
      for (const uint32_t wait : {1, 2, 3, 4, 5, 6, 7, 50, 700, 1500, 3000}) {
        ChipPair chips;
        for (const auto& [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
                 {0x20, 0x01}, {0x40, 0x00}, {0x60, 0xF0}, {0x80, 0x0F}, {0xC0, 0x0F}, {0x43, 0x3F},
                 {0x63, 0xF0}, {0x83, 0x0F}, {0xA0, 0x00}, {0xB0, 0x06}}) {
          chips.Write(reg, value);  // op1 FB 7, additive, a phase unit a frame, key off
        }
        chips.Run(fast_frames);
        chips.Write(0xA0, creep);  // the phase stops or creeps (block 1: `creep` a frame)
        chips.Write(0xB0, 0x04);
        chips.Run(wait);
        chips.Write(0xB0, 0x24);  // key on, instant attack
        chips.Run(100);
        ASSERT_EQ(chips.difference, "") << fast_frames << " frames, creep " << int{creep} << ", wait " << wait;
        quiet += chips.skipping.QuietFramesMade();
      }
    }
  }
  EXPECT_GT(quiet, 0u);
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
