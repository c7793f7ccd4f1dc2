#include "adintro/banner.h"

#include "adintro/dial_in.h"
#include "adintro/intro_run.h"
#include "platform/ports.h"
#include "platform/video_bios.h"

uint8_t BannerStep = 0;
uint8_t BannerTick = 0;

namespace {

template <unsigned N>
constexpr BannerText Text(const char (&text)[N]) {
  return {text, static_cast<uint8_t>(N - 1)};
}

// Every row line fills columns 0 to 38 of its row, so the cursor stops in column 39 and
// the line never wraps.
constexpr char kLine1[] = "MORV BBS * 24h ONLINE * " MORV_DIAL_IN_NUMBER;
constexpr char kLine2[] = "            ! NO HOT-STUFF !           ";
constexpr char kLine3[] = "     24h Online, 7 Day`s the Week      ";
constexpr char kLine4[] = "    \"0-Runde\"  -> Frei-Saug-Gruppe     ";
constexpr char kLine5[] = "      only SHAREWARE & FREEWARE        ";
constexpr char kLine6[] = "    access to FIDO-NET is possible     ";
constexpr char kLine7[] = "     call NOW -> " MORV_DIAL_IN_NUMBER "       ";
constexpr char kLine8[] = "               ONLINEGAMES             ";
constexpr char kLine9[] = "     the newest GAMES from GAMENET     ";
constexpr char kLine10[] = "    friendly SysOp, newest Software    ";
constexpr char kNet1[] = " FidoNet ";
constexpr char kNet2[] = " FidoNet, ToolNet ";
constexpr char kNet3[] = " FidoNet, ToolNet, FreeGroup";
constexpr char kNet4[] = " FidoNet, ToolNet, FreeGroup ...";
constexpr char kBlank[] = "                                       ";

static_assert(sizeof kLine1 - 1 == 39 && sizeof kLine2 - 1 == 39 && sizeof kLine3 - 1 == 39 &&
              sizeof kLine4 - 1 == 39 && sizeof kLine5 - 1 == 39 && sizeof kLine6 - 1 == 39 &&
              sizeof kLine7 - 1 == 39 && sizeof kLine8 - 1 == 39 && sizeof kLine9 - 1 == 39 &&
              sizeof kLine10 - 1 == 39 && sizeof kBlank - 1 == 39);
static_assert(sizeof kNet1 - 1 == 9 && sizeof kNet2 - 1 == 18 && sizeof kNet3 - 1 == 28 &&
              sizeof kNet4 - 1 == 32);

}  // namespace

const BannerText kRowLines[10] = {Text(kLine1), Text(kLine2), Text(kLine3), Text(kLine4),
                                  Text(kLine5), Text(kLine6), Text(kLine7), Text(kLine8),
                                  Text(kLine9), Text(kLine10)};
const BannerText kNetworkLines[4] = {Text(kNet1), Text(kNet2), Text(kNet3), Text(kNet4)};
const BannerText kBlankLine = Text(kBlank);

// Step k (1 to 100) holds for 11 frames; frames 1 to 10 of the loop keep step 0.
void AdvanceBanner() {
  ++BannerTick;
  if (BannerTick > 10) {
    ++BannerStep;
    BannerTick = 0;
  }
  if (BannerStep > 100) BannerStep = 1;
}

void PrintColoured(const char* text, uint8_t length, uint8_t colour) {
  for (uint8_t i = 0; i < length; ++i) VideoTeletype(static_cast<uint8_t>(text[i]), colour);
}

namespace {

void Print(const BannerText& line, uint8_t colour) { PrintColoured(line.text, line.length, colour); }

// Steps 41 to 50 add the networks one by one on row 10: 41, 43, 45 and 46.
void ShowNetworks(uint8_t step) {
  PlaceCursor(0, 9);
  Print(kRowLines[0], 10);
  PlaceCursor(0, 10);
  switch (step) {
    case 41: Print(kNetworkLines[0], 11); break;
    case 43: Print(kNetworkLines[1], 12); break;
    case 45: Print(kNetworkLines[2], 13); break;
    case 46: Print(kNetworkLines[3], 14); break;
    default: break;
  }
}

void ClearNetworks() {
  PlaceCursor(0, 9);
  Print(kBlankLine, 0);
  PlaceCursor(0, 10);
  Print(kBlankLine, 0);
}

}  // namespace

void ShowBanner() {
  PlaceCursor(0, 0);
  const uint8_t step = BannerStep;
  if (step == 0) return;
  // Steps 1-10 show line 1, 11-20 line 2, ... 91-100 line 10, in colour BannerStep.
  const uint8_t line = static_cast<uint8_t>((step - 1) / 10);
  Print(kRowLines[line], step);
  if (line == 4) ShowNetworks(step);
  if (line == 5) ClearNetworks();
}

// Entries 200 to 249 become grey: entry e at level e - 186 in all three components.
void SetBarRamp() {
  for (uint8_t i = 1; i <= 50; ++i) {
    const uint8_t level = static_cast<uint8_t>(13 + i);
    SetDacEntry(static_cast<uint8_t>(199 + i), level, level, level);
  }
}

// Each entry is written with its own index; the DAC's advance to the next entry is not
// relied on.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  PortOut(kPortDacWriteIndex, index);
  PortOut(kPortDacData, red);
  PortOut(kPortDacData, green);
  PortOut(kPortDacData, blue);
}
