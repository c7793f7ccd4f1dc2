#include "adintro/intro_run.h"

#include "adintro/banner.h"
#include "adintro/dial_in.h"
#include "adintro/music.h"
#include "adintro/star_field.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/fm_player.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/self_check.h"
#include "platform/video_bios.h"

const char ClosingLine1[] = "  MORV BBS   newest SHARE & FREEWARE";
const char ClosingLine2[] = "  Call now : " MORV_DIAL_IN_NUMBER;

namespace {

constexpr uint8_t IntegrityFailureExitCode = 1;

// The two blocks of level bars along the bottom of the screen, both in the bar ramp: the
// left one from x = 1, the right one mirrored from x = 200.
constexpr int16_t LeftBarsX = 1;
constexpr int16_t RightBarsX = 200;
constexpr int16_t BarsY = 170;
constexpr uint8_t NotMirrored = 0;
constexpr uint8_t Mirrored = 1;
constexpr char IntegrityFailure[] =
    "adintro: this program file has been altered (integrity self-check failed); "
    "reinstall it from a clean copy.\r\n";
// When the file cannot be read, nothing is known of it: the intro says so, and why, and
// runs.
constexpr char UncheckedStart[] = "adintro: the integrity self-check cannot read this program file (";
constexpr char UncheckedEnd[] = "); running unchecked.\r\n";

void WriteStandardErrorText(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  DosWriteStandardError(text, length);
}

// Reads the input status until bit 3 is 1 (a retrace), then until it is 0: the frame
// begins just after a vertical retrace has ended.
void WaitForRetraceEnd() {
  while ((PortIn(PortInputStatus) & InputStatusRetrace) == 0) {
  }
  while ((PortIn(PortInputStatus) & InputStatusRetrace) != 0) {
  }
}

}  // namespace

void SetVideoMode(uint8_t mode) { VideoSetMode(mode); }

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
    DrawLevelBars(LeftBarsX, BarsY, BarRampFirst, NotMirrored);
    DrawLevelBars(RightBarsX, BarsY, BarRampFirst, Mirrored);
    ShowBanner();
    if (KeyWaiting()) return;  // the keystroke stays queued
  }
}

void IntroMain() {
  const char* unchecked_because = "";
  switch (CheckProgramFile(&unchecked_because)) {
    case ProgramFileUnchanged:
      break;
    case ProgramFileAltered:
      DosWriteStandardError(IntegrityFailure, sizeof IntegrityFailure - 1);
      DosExit(IntegrityFailureExitCode);
      break;
    case ProgramFileUncheckable:
      DosWriteStandardError(UncheckedStart, sizeof UncheckedStart - 1);
      WriteStandardErrorText(unchecked_because);
      DosWriteStandardError(UncheckedEnd, sizeof UncheckedEnd - 1);
      break;
  }
  ConsoleStartup();

  SetVideoMode(ModeGraphics320x200);
  GenerateStars();
  // However the program ends, the tick goes back and the chip falls silent.
  SetExitProcedure(StopMusic);
  InitMusic(IntroModule, sizeof IntroModule);
  StartMusic();
  RunFrames();
  RestoreStartMode();
  ScreenWriteLine("");
  ScreenWriteLine(ClosingLine1);
  ScreenWriteLine(ClosingLine2);
  StopMusic();
  DosExit(0);
}
