#include "adintro/intro_run.h"

#include "adintro/banner.h"
#include "adintro/dial_in.h"
#include "adintro/music.h"
#include "adintro/star_field.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fm_player.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/self_check.h"
#include "platform/video_bios.h"

const char kClosingLine1[] = "  MORV BBS   newest SHARE & FREEWARE";
const char kClosingLine2[] = "  Call now : " MORV_DIAL_IN_NUMBER;

namespace {

constexpr uint8_t kIntegrityFailureExitCode = 1;
constexpr char kIntegrityFailure[] =
    "adintro: this program file has been altered (integrity self-check failed); "
    "reinstall it from a clean copy.\r\n";

template <unsigned N>
void WriteLine(const char (&text)[N]) {
  ScreenWriteLine(text, static_cast<uint16_t>(N - 1));
}

// Reads the input status until bit 3 is 1 (a retrace), then until it is 0: the frame
// begins just after a vertical retrace has ended.
void WaitForRetraceEnd() {
  while ((PortIn(kPortInputStatus) & kInputStatusRetrace) == 0) {
  }
  while ((PortIn(kPortInputStatus) & kInputStatusRetrace) != 0) {
  }
}

}  // namespace

void SetVideoMode(uint8_t mode) { VideoSetMode(mode); }

void PlaceCursor(uint8_t column, uint8_t row) { VideoSetCursor(0, column, row); }

void RestoreStartMode() {
  const StartModeInfo start = ConsoleStartMode();
  VideoSetMode(start.mode);
  if (start.more_than_25) VideoLoadRom8x8Font();
  ConsoleSetTextAttribute(ConsoleNormalAttribute());
}

void RunFrames() {
  ResetStarView();
  BannerStep = 0;
  for (;;) {
    AdvanceBanner();
    WaitForRetraceEnd();
    DrawStarFrame();
    SetBarRamp();
    DrawLevelBars(1, 170, 200, 0);
    DrawLevelBars(200, 170, 200, 1);
    ShowBanner();
    if (KeyWaiting()) return;  // the keystroke stays queued
  }
}

void IntroMain() {
  if (!ProgramFileIntact()) {
    DosWriteStandardError(kIntegrityFailure, sizeof kIntegrityFailure - 1);
    DosExit(kIntegrityFailureExitCode);
  }
  ConsoleStartup();

  SetVideoMode(kModeGraphics320x200);
  GenerateStars();
  // However the program ends, the tick goes back and the chip falls silent.
  SetExitProcedure(StopMusic);
  InitMusic(IntroModule, sizeof IntroModule);
  StartMusic();
  RunFrames();
  RestoreStartMode();
  WriteLine("");
  WriteLine(kClosingLine1);
  WriteLine(kClosingLine2);
  StopMusic();
  DosExit(0);
}
