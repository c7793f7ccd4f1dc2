// What the program's side asks of the web page (page/page.js, the object `page` that
// the page hands to the module). Sample numbers are the chip's output samples since the
// program started (3,579,545 / 72 Hz), as doubles: exact far beyond any run's length.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

namespace web {

// Whether the machine may run up to `sample` now: no further than what the page has
// played so far and a lead that keeps its sound from running dry. The page's clock
// stands still while the tab is hidden, and goes on from where the machine is, rather
// than have it race to catch up, when the machine has fallen behind.
bool PageMayRunTo(double sample);
// Yields to the browser until the machine may run up to `sample`.
void PageWaitForSample(double sample);
// Queues the chip's samples for the page's sound; PagePlayQueued hands what was queued
// to the page, in one message.
void PagePlay(const int16_t* samples, size_t count);
void PagePlayQueued();
// Whether the page plays sound: then the PC has a sound card.
bool PageHasSound();
// The page's `?seed=` text as UTF-8, when it has one.
std::optional<std::string> PageSeedText();
// The browser's local time of day, in hundredths of a second since midnight.
uint32_t PageTimeOfDayHundredths();
// The program's own file (the .wasm as the page fetched it): up to `capacity` bytes from
// `offset` into `out`; how many there were.
size_t PageReadProgramFile(size_t offset, uint8_t* out, size_t capacity);
// Frame `frame` (from 1) has ended: the page's test hook may keep its picture (320 x 200
// palette indices, 256 entries of red, green, blue in 6 bits).
void PageFrameEnded(uint32_t frame, const uint8_t* pixels, const uint8_t* palette);
// The program has ended with this exit code.
void PageProgramEnded(int exit_code);
// Milliseconds on the page's high-resolution clock, for the timings it shows.
double PageNowMilliseconds();

}  // namespace web
