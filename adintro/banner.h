// The advertisement lines in the top text row, the mailbox line and the network list
// on rows 9 and 10, and the grey palette ramp of the level bars.
#pragma once
#include <stdint.h>

// Chooses the line and is its colour: 0 before the cycle runs, then 1 to 100.
extern uint8_t BannerStep;
// Frames within one value of BannerStep, 0 to 10.
extern uint8_t BannerTick;

// The palette ramp that SetBarRamp writes in every frame: entries 200 to 249, in which
// the level bars are drawn.
constexpr uint8_t BarRampFirst = 200;
constexpr uint8_t BarRampEntries = 50;

void AdvanceBanner();
void ShowBanner();
// Places the BIOS cursor of display page 0 (column and row from 0).
void PlaceCursor(uint8_t column, uint8_t row);
void PrintColoured(const char* text, uint8_t length, uint8_t colour);
void SetBarRamp();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The message table.
struct BannerText {
  const char* text;
  uint8_t length;
};
extern const BannerText RowLines[10];      // lines 1 to 10 of row 0, 39 characters each
extern const BannerText NetworkLines[4];   // network lines 1 to 4 of row 10
extern const BannerText BlankLine;         // 39 spaces
