// The hosted PC's devices: retrace timing, the DAC, text and teletype output, the keyboard
// wait, the sound timeline.
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics_screen.h"
#include "platform/hosted/devices/font8x8.h"
#include "platform/hosted/virtual_pc.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/video_bios.h"
#include "support/installed_pc.h"

namespace {

struct VirtualPcTest : ::testing::Test {
  testing_support::InstalledPc machine;
  hosted::Pc* pc = &machine.pc();
};

using hosted::kDotsPerRefresh;
using hosted::kRetraceEndDot;
using hosted::kRetraceStartDot;

void WaitForRetraceEnd() {
  while ((PortIn(PortInputStatus) & InputStatusRetrace) == 0) {
  }
  while ((PortIn(PortInputStatus) & InputStatusRetrace) != 0) {
  }
}

// A graphics program that never tests the keyboard: three pictures a refresh apart, a
// palette entry alone, a wait of a minute for a key that nobody types, and a last
// picture that the mode set ends.
void DrawWithoutAKeyTest() {
  VideoSetMode(ModeGraphics320x200);
  for (uint8_t colour = 1; colour <= 3; ++colour) {
    WaitForRetraceEnd();
    ScreenPutPixel(0, colour);
  }
  WaitForRetraceEnd();
  PortOut(PortDacWriteIndex, 3);
  for (uint8_t component : {10, 20, 30}) PortOut(PortDacData, component);
  KeyRead();
  ScreenPutPixel(0, 4);
  VideoSetMode(ModeText80x25);
}

struct ShownFrame {
  uint64_t frame;
  int64_t refresh;
  uint8_t first_pixel;
  uint8_t red_of_3;  // the red of DAC entry 3: 0 in the standard palette's cyan
};

class FrameLog : public hosted::Observer {
 public:
  void OnFrame(uint64_t frame, int64_t refresh, const hosted::Picture& picture) override {
    frames.push_back({frame, refresh, picture.pixels[0], picture.palette[3].red});
  }
  void OnRetrace(const hosted::Picture&) override { ++retraces; }
  std::vector<ShownFrame> frames;
  long retraces = 0;
};

}  // namespace

TEST(Display, FramesAreThePicturesItShowsWhetherOrNotTheProgramTestsKeys) {
  hosted::VirtualPc machine;
  FrameLog log;
  machine.pc().AddObserver(&log);
  hosted::RunProgram(machine.pc(), DrawWithoutAKeyTest);
  // Each picture drawn is shown once, at the retrace after it; the refreshes of the minute
  // without drawing show no new frame; the last picture, drawn just before the mode set,
  // is the mode's last frame, in the refresh that the set ends.
  ASSERT_EQ(log.frames.size(), 5u);
  const int64_t last_refresh = machine.pc().clock().Now() / kDotsPerRefresh + 1;
  const ShownFrame expected[] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 3, 10}, {5, last_refresh, 4, 10}};
  for (size_t i = 0; i < log.frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.frames[i].frame, expected[i].frame);
    EXPECT_EQ(log.frames[i].refresh, expected[i].refresh);
    EXPECT_EQ(log.frames[i].first_pixel, expected[i].first_pixel);
    EXPECT_EQ(log.frames[i].red_of_3, expected[i].red_of_3);
  }
  EXPECT_GT(log.retraces, 70 * 59);  // and every refresh of the minute had its retrace
}

TEST_F(VirtualPcTest, RetraceWaitEndsJustAfterARetrace) {
  WaitForRetraceEnd();
  EXPECT_EQ(pc->clock().Now(), kRetraceEndDot);
  WaitForRetraceEnd();
  EXPECT_EQ(pc->clock().Now(), kDotsPerRefresh + kRetraceEndDot);
  // 70.086 refreshes a second: 25.175 MHz / (800 x 449).
  EXPECT_NEAR(static_cast<double>(hosted::kDotClockHz) / kDotsPerRefresh, 70.086, 0.001);
}

TEST_F(VirtualPcTest, WorkThatEndsInsideARetraceStartsTheNextFrameAtItsEnd) {
  WaitForRetraceEnd();
  // The frame's work runs into the next retrace.
  pc->clock().WaitUntil(kDotsPerRefresh + kRetraceStartDot + 100);
  WaitForRetraceEnd();
  EXPECT_EQ(pc->clock().Now(), kDotsPerRefresh + kRetraceEndDot);
  // Work that ends after the retrace waits for the following one.
  pc->clock().WaitUntil(2 * kDotsPerRefresh + kRetraceEndDot + 5);
  WaitForRetraceEnd();
  EXPECT_EQ(pc->clock().Now(), 3 * kDotsPerRefresh + kRetraceEndDot);
}

TEST_F(VirtualPcTest, DacTakesSixBitComponentsAndAdvancesAfterTheThird) {
  pc->SetMode(0x13);
  EXPECT_EQ(pc->vga().palette()[20].red, 14);  // the standard grey ramp from entry 16
  EXPECT_EQ(pc->vga().palette()[31].red, 63);
  PortOut(0x3C8, 100);
  const uint8_t values[] = {0xFF, 1, 2, 3, 4, 5};
  for (uint8_t v : values) PortOut(0x3C9, v);
  EXPECT_EQ(pc->vga().palette()[100].red, 63);  // 6 bits kept
  EXPECT_EQ(pc->vga().palette()[100].green, 1);
  EXPECT_EQ(pc->vga().palette()[100].blue, 2);
  EXPECT_EQ(pc->vga().palette()[101].red, 3);
  EXPECT_EQ(pc->vga().palette()[101].blue, 5);
  PortOut(0x3C7, 101);
  EXPECT_EQ(PortIn(0x3C9), 3);
  EXPECT_EQ(PortIn(0x3C9), 4);
  EXPECT_EQ(PortIn(0x3C9), 5);
}

TEST_F(VirtualPcTest, TeletypeInGraphicsModeWrapsAtColumn40AndScrollsAtRow25) {
  pc->SetMode(0x13);
  VideoSetCursor(0, 39, 24);
  VideoTeletype('A', 9);  // the last cell of the screen
  std::array<uint8_t, 64000> expected{};
  hosted::DrawTextCell(expected.data(), 39, 23, 'A', 9);  // scrolled up one cell row
  for (int y = 23 * 8; y < 24 * 8; ++y) {
    for (int x = 312; x < 320; ++x) EXPECT_EQ(pc->vga().frame_buffer()[y * 320 + x], expected[y * 320 + x]);
  }
  EXPECT_EQ(pc->text().cursor_column(), 0);
  EXPECT_EQ(pc->text().cursor_row(), 24);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(pc->vga().frame_buffer()[199 * 320 + x], 0);
}

TEST_F(VirtualPcTest, TextOutputActsOnControlCharactersAndScrollsInTheAttribute) {
  hosted::TextScreen& text = pc->text();
  text.SetAttribute(0x1E);
  VideoSetCursor(0, 0, 24);
  text.Write("AB\bC\a\rD", 7);  // back over B, a bell that does nothing, back to column 0
  EXPECT_EQ(text.Row(24), "DC");
  EXPECT_EQ(text.cursor_column(), 1);
  text.Write("\n", 1);  // a line feed on the bottom row scrolls the screen up
  EXPECT_EQ(text.Row(23), "DC");
  EXPECT_EQ(text.Row(24), "");
  EXPECT_EQ(text.cell(0, 24).attribute, 0x1E);
  EXPECT_EQ(text.cursor_row(), 24);
  EXPECT_EQ(text.cursor_column(), 1);
  const std::string full_row(80, 'x');
  text.Write("\r", 1);
  text.Write(full_row.data(), full_row.size());  // the 80th character wraps the line
  EXPECT_EQ(text.Row(23), full_row);
  EXPECT_EQ(text.cursor_row(), 24);
  EXPECT_EQ(text.cursor_column(), 0);
}

TEST_F(VirtualPcTest, KeyReadGivesUpAfterAMinuteWhereNobodyTypes) {
  EXPECT_EQ(KeyRead(), 0);
  EXPECT_NEAR(static_cast<double>(pc->clock().Now()) / hosted::kDotClockHz, 60.0, 0.1);
  pc->keyboard().Push(0x1C0D);
  EXPECT_EQ(KeyRead(), 0x1C0D);
}

TEST_F(VirtualPcTest, PortsWithoutADeviceReadFF) {
  EXPECT_EQ(PortIn(0x388), 0xFF);
  EXPECT_EQ(PortIn(0x218), 0xFF);
}

// The samples made before each timer tick.
class TickLog : public hosted::Observer {
 public:
  explicit TickLog(hosted::Pc& pc) : pc_(pc) {}
  void OnTick(uint64_t) override { samples_before.push_back(pc_.sound().samples()); }
  std::vector<uint64_t> samples_before;

 private:
  hosted::Pc& pc_;
};

TEST(SoundTimeline, AnHourOfTheMachinesTimeHoldsAnHourOfSamplesAndOfEvenTicks) {
  hosted::VirtualPc machine;
  hosted::Pc& pc = machine.pc();
  TickLog log(pc);
  pc.AddObserver(&log);
  const int64_t hour = 3600 * hosted::kDotClockHz;
  pc.clock().WaitUntil(hour);
  // 3,600 s of the chip's 3,579,545 / 72 Hz, and of the timer's 1,193,182 / 65,536 Hz
  // (65,543.4 ticks).
  EXPECT_EQ(pc.sound().samples(), 178977250u);
  ASSERT_EQ(log.samples_before.size(), 65543u);
  // A tick every 2,730.67 samples: each gap is 2,730 or 2,731, so the count above is not
  // reached by drifting one way and back.
  size_t uneven = 0;
  for (size_t i = 1; i < log.samples_before.size(); ++i) {
    const uint64_t gap = log.samples_before[i] - log.samples_before[i - 1];
    uneven += gap != 2730 && gap != 2731;
  }
  EXPECT_EQ(uneven, 0u);
  // The time base stays exact for as long as the intro can run: a hundred hours are a
  // hundred times one.
  EXPECT_EQ(hosted::SampleAt(100 * hour), 100 * hosted::SampleAt(hour));
}

TEST(SoundTimeline, NextTickSampleIsWhereTheTickRuns) {
  hosted::VirtualPc machine;
  hosted::Pc* pc = &machine.pc();
  for (int i = 0; i < 5; ++i) {
    const uint64_t at = pc->sound().NextTickSample();
    const uint64_t ticks = pc->sound().ticks();
    pc->sound().RunSoundTo(at);
    EXPECT_EQ(pc->sound().ticks(), ticks);
    pc->sound().RunSoundTo(at + 1);
    EXPECT_EQ(pc->sound().ticks(), ticks + 1);
  }
}
