#include "adintro/banner.h"

#include "adintro/dial_in.h"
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
constexpr char Line1[] = "MORV BBS * 24h ONLINE * " MORV_DIAL_IN_NUMBER;
constexpr char Line2[] = "            ! NO HOT-STUFF !           ";
constexpr char Line3[] = "     24h Online, 7 Day`s the Week      ";
constexpr char Line4[] = "    \"0-Runde\"  -> Frei-Saug-Gruppe     ";
constexpr char Line5[] = "      only SHAREWARE & FREEWARE        ";
constexpr char Line6[] = "    access to FIDO-NET is possible     ";
constexpr char Line7[] = "     call NOW -> " MORV_DIAL_IN_NUMBER "       ";
constexpr char Line8[] = "               ONLINEGAMES             ";
constexpr char Line9[] = "     the newest GAMES from GAMENET     ";
constexpr char Line10[] = "    friendly SysOp, newest Software    ";
constexpr char Net1[] = " FidoNet ";
constexpr char Net2[] = " FidoNet, ToolNet ";
constexpr char Net3[] = " FidoNet, ToolNet, FreeGroup";
constexpr char Net4[] = " FidoNet, ToolNet, FreeGroup ...";
constexpr char Blank[] = "                                       ";

static_assert(sizeof Line1 - 1 == 39 && sizeof Line2 - 1 == 39 && sizeof Line3 - 1 == 39 &&
              sizeof Line4 - 1 == 39 && sizeof Line5 - 1 == 39 && sizeof Line6 - 1 == 39 &&
              sizeof Line7 - 1 == 39 && sizeof Line8 - 1 == 39 && sizeof Line9 - 1 == 39 &&
              sizeof Line10 - 1 == 39 && sizeof Blank - 1 == 39);
static_assert(sizeof Net1 - 1 == 9 && sizeof Net2 - 1 == 18 && sizeof Net3 - 1 == 28 &&
              sizeof Net4 - 1 == 32);

}  // namespace

const BannerText RowLines[10] = {Text(Line1), Text(Line2), Text(Line3), Text(Line4),
                                  Text(Line5), Text(Line6), Text(Line7), Text(Line8),
                                  Text(Line9), Text(Line10)};
const BannerText NetworkLines[4] = {Text(Net1), Text(Net2), Text(Net3), Text(Net4)};
const BannerText BlankLine = Text(Blank);

// Step k (1 to 100) holds for 11 frames; frames 1 to 10 of the loop keep step 0.
void AdvanceBanner() {
  ++BannerTick;
  if (BannerTick > 10) {
    ++BannerStep;
    BannerTick = 0;
  }
  if (BannerStep > 100) BannerStep = 1;
}

void PlaceCursor(uint8_t column, uint8_t row) { VideoSetCursor(0, column, row); }

void PrintColoured(const char* text, uint8_t length, uint8_t colour) {
  for (uint8_t i = 0; i < length; ++i) VideoTeletype(static_cast<uint8_t>(text[i]), colour);
}

namespace {

// The banner's rows, all printed from column 0.
constexpr uint8_t BannerRow = 0;
constexpr uint8_t MailboxRow = 9;
constexpr uint8_t NetworkRow = 10;

// Colours of the standard palette.
constexpr uint8_t Black = 0;
constexpr uint8_t LightGreen = 10;
constexpr uint8_t LightCyan = 11;
constexpr uint8_t LightRed = 12;
constexpr uint8_t LightMagenta = 13;
constexpr uint8_t Yellow = 14;

void Print(const BannerText& line, uint8_t colour) { PrintColoured(line.text, line.length, colour); }

// Steps 41 to 50 add the networks one by one on row 10: 41, 43, 45 and 46.
void ShowNetworks(uint8_t step) {
  PlaceCursor(0, MailboxRow);
  Print(RowLines[0], LightGreen);
  PlaceCursor(0, NetworkRow);
  switch (step) {
    case 41: Print(NetworkLines[0], LightCyan); break;
    case 43: Print(NetworkLines[1], LightRed); break;
    case 45: Print(NetworkLines[2], LightMagenta); break;
    case 46: Print(NetworkLines[3], Yellow); break;
    default: break;
  }
}

void ClearNetworks() {
  PlaceCursor(0, MailboxRow);
  Print(BlankLine, Black);
  PlaceCursor(0, NetworkRow);
  Print(BlankLine, Black);
}

}  // namespace

void ShowBanner() {
  PlaceCursor(0, BannerRow);
  const uint8_t step = BannerStep;
  if (step == 0) return;
  // Steps 1-10 show line 1, 11-20 line 2, ... 91-100 line 10, in colour BannerStep.
  const uint8_t line = static_cast<uint8_t>((step - 1) / 10);
  Print(RowLines[line], step);
  if (line == 4) ShowNetworks(step);
  if (line == 5) ClearNetworks();
}

// Entries 200 to 249 become grey: entry e at level e - 186 in all three components.
void SetBarRamp() {
  for (uint8_t i = 1; i <= BarRampEntries; ++i) {
    const uint8_t level = static_cast<uint8_t>(13 + i);
    SetDacEntry(static_cast<uint8_t>(BarRampFirst - 1 + i), level, level, level);
  }
}

// Each entry is written with its own index; the DAC's advance to the next entry is not
// relied on.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  PortOut(PortDacWriteIndex, index);
  PortOut(PortDacData, red);
  PortOut(PortDacData, green);
  PortOut(PortDacData, blue);
}
