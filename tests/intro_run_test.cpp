// The intro's run: start-up, the frame loop's pacing and ending, the closing lines and
// the ways out.
#include <gtest/gtest.h>

#include "adintro/dial_in.h"
#include "platform/fm_player.h"
#include "support/intro_harness.h"

using testing_support::RunIntro;

namespace {

// The two leading blanks belong to the text: Row() is compared with the whole string.
const std::string kClosing1 = "  MORV BBS   newest SHARE & FREEWARE";
const std::string kClosing2 = std::string("  Call now : ") + MORV_DIAL_IN_NUMBER;

// Keeps each reported mode in order. The final mode alone could not show that none was set, since
// a change to graphics and back also ends in mode 3.
class ModeLog : public hosted::Observer {
 public:
  void OnModeSet(uint8_t mode) override { modes.push_back(mode); }
  std::vector<uint8_t> modes;
};

}  // namespace

TEST(IntroRun, KeyWaitingAtStartDrawsOneFrameAndEndsWithTheClosingLines) {
  auto run = RunIntro(1);
  hosted::Pc& pc = run.pc();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.frames, 1);
  EXPECT_EQ(pc.vga().mode(), 3);
  EXPECT_EQ(pc.text().Row(0), "");
  EXPECT_EQ(pc.text().Row(1), kClosing1);
  EXPECT_EQ(pc.text().Row(2), kClosing2);
  // Two lines written from row 1 leave the cursor at the start of row 3, so the next output begins
  // on a row of its own.
  EXPECT_EQ(pc.text().cursor_row(), 3);
  EXPECT_EQ(pc.text().cursor_column(), 0);
  for (uint8_t c = 0; c < kClosing2.size(); ++c) EXPECT_EQ(pc.text().cell(c, 2).attribute, 0x07);
  // The keystroke that ended the intro goes to whatever reads the keyboard next.
  EXPECT_EQ(pc.keyboard().Queued(), 1u);
  // The closing lines are screen text, not standard output.
  EXPECT_EQ(run.host().standard_output(), "");
  EXPECT_FALSE(FmPlayerPlaying());
  EXPECT_FALSE(pc.sound().timer_tick_hooked());
}

TEST(IntroRun, EveryRefreshShowsTheNextFrame) {
  auto run = RunIntro(30);
  ASSERT_EQ(run.frames, 30);
  ASSERT_EQ(run.frame_refreshes.size(), 30u);
  for (size_t i = 1; i < run.frame_refreshes.size(); ++i) {
    EXPECT_EQ(run.frame_refreshes[i], run.frame_refreshes[i - 1] + 1) << i;
  }
}

TEST(IntroRun, CtrlBreakEndsWithCaretCAndExitCode255) {
  // The limit of 1000 frames is far off, so the break is what ends the run. Frames count from 0: a
  // break in frame 5 gives frames 0 to 5, six in all.
  auto run = RunIntro(1000, [](long frame, hosted::Pc& pc) {
    if (frame == 5) pc.keyboard().CtrlBreak();
  });
  hosted::Pc& pc = run.pc();
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.frames, 6);  // the frame under way when the break came ends the loop
  EXPECT_EQ(pc.vga().mode(), 3);
  EXPECT_EQ(pc.text().Row(0), "");
  // Row 1 holds the first closing line after a normal end; here ^C takes that place and row 2
  // stays empty.
  EXPECT_EQ(pc.text().Row(1), "^C");
  EXPECT_EQ(pc.text().Row(2), "");
  EXPECT_EQ(pc.keyboard().Queued(), 0u);  // every waiting keystroke is read and dropped
  EXPECT_FALSE(FmPlayerPlaying());
  EXPECT_FALSE(pc.sound().timer_tick_hooked());
  EXPECT_FALSE(pc.keyboard().ctrl_break_hooked());
}

TEST(IntroRun, CtrlBreakBeforeTheHookStillEndsItAsABreak) {
  auto run = RunIntro(1000, nullptr, {}, [](hosted::Pc& pc) { pc.keyboard().CtrlBreak(); });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.frames, 1);  // the empty keystroke ends the first frame
  EXPECT_EQ(run.pc().text().Row(1), "^C");
  EXPECT_EQ(run.pc().keyboard().Queued(), 0u);
}

TEST(IntroRun, StartModeComesBack) {
  struct Case {
    const char* what;
    uint8_t start_mode;
    uint8_t rows;
    // Differs from start_mode only for graphics: 0x13 at the start ends in text mode 3.
    uint8_t end_mode;
    uint8_t end_rows;
  };
  const Case cases[] = {
      {"80 x 25 text", 3, 25, 3, 25},
      {"50-row text", 3, 50, 3, 50},
      {"graphics at start", 0x13, 25, 3, 25},
  };
  for (const Case& c : cases) {
    hosted::VirtualPcOptions options;
    options.text_rows = c.rows;
    auto run = RunIntro(2, nullptr, options, [&](hosted::Pc& pc) {
      // Mode 3 cases skip the call and start with the rows given in the options.
      if (c.start_mode != 3) pc.SetMode(c.start_mode);
    });
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.pc().vga().mode(), c.end_mode) << c.what;
    EXPECT_EQ(run.pc().text().rows(), c.end_rows) << c.what;
    EXPECT_EQ(run.pc().text().Row(1), kClosing1) << c.what;
  }
}

TEST(IntroRun, AlteredProgramFileStopsBeforeTheDisplayChanges) {
  hosted::VirtualPcOptions options;
  options.program_intact = false;
  // Declared before the run, so it is destroyed after it; the machine holds a pointer to it.
  ModeLog log;
  auto run = RunIntro(1, nullptr, options, [&](hosted::Pc& pc) { pc.AddObserver(&log); });
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(log.modes.empty());
  EXPECT_EQ(run.frames, 0);
  const std::string& err = run.host().standard_error();
  EXPECT_NE(err.find("integrity"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// A file that cannot be read is no altered file: the intro says why it is not checked and
// runs as usual.
TEST(IntroRun, UncheckableProgramFileIsSaidAndTheIntroRuns) {
  hosted::VirtualPcOptions options;
  options.program_uncheckable = "/proc/self/exe: Too many open files";
  auto run = RunIntro(5, nullptr, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.frames, 5);
  EXPECT_EQ(run.pc().text().Row(1), kClosing1);
  EXPECT_EQ(run.host().standard_error(),
            "adintro: the integrity self-check cannot read this program file (/proc/self/exe: Too many open "
            "files); running unchecked.\r\n");
}

TEST(IntroRun, AttributeUnderTheCursorBecomesTheNormalAttribute) {
  auto run = RunIntro(1, nullptr, {}, [](hosted::Pc& pc) {
    pc.text().SetAttribute(0x9E);  // blinking yellow on blue under the cursor
    // The blank puts the attribute into a cell, and the carriage return brings the cursor back
    // onto that cell.
    pc.text().Write(" \r", 2);
  });
  ASSERT_EQ(run.exit_code, 0);
  // 0x9E without its blink bit, 0x80, is 0x1E: the colours stay and the blinking goes.
  for (uint8_t c = 0; c < kClosing1.size(); ++c) EXPECT_EQ(run.pc().text().cell(c, 1).attribute, 0x1E);
}
