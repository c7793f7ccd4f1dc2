// FmPlayer: plays an FM module on the OPL2 chip of an AdLib-compatible card from the
// timer tick, and draws the level bars of the module's nine channels.
//
// Module layout (offsets from the module's first byte; no header, no signature):
//
//   offset  size            content
//   0       128 x 12        instrument records, instrument i at 12*i
//   1536    51              order list, one entry per position 0..50
//   1587    1152 each       patterns 0, 1, 2, ... back to back
//
// A pattern is 64 rows of 18 bytes; a row holds nine cells (channels 0..8), each cell a
// note byte and an effect byte.
//
// Instrument record (car = carrier operator, mod = modulator operator of the channel):
//
//   byte  chip register  content
//   0     20h + car      tremolo, vibrato, sustain, key-scale rate, multiple
//   1     20h + mod      the same for the modulator
//   2     40h + car      key-scale level (bits 6-7), attenuation (bits 0-5)
//   3     40h + mod      the same for the modulator
//   4     60h + car      attack rate (high nibble), decay rate (low nibble)
//   5     60h + mod      the same
//   6     80h + car      sustain level (high nibble), release rate (low nibble)
//   7     80h + mod      the same
//   8     C0h + channel  feedback (bits 1-3), connection (bit 0: 1 = additive)
//   9     E0h + car      waveform
//   10    E0h + mod      waveform
//   11    -              fine tune (high nibble), added to the low eight bits of every
//                        note's frequency number without carry
//
// Order list entry:  00h-7Fh pattern number; 80h-B0h jump to position entry - 80h;
//                    B1h-FEh jump to position 0; FFh end of the piece (on at position 0).
// Note byte:         0 none; 1-96 strike a note (octave (n-1) div 12, semitone
//                    (n-1) mod 12); 7Fh key off; 80h put instrument (effect & 7Fh) on the
//                    channel.
// Effect byte:       00h none; 01h pattern break; 1xh slide up by x+1; 2xh slide down by
//                    x+1; Axh carrier attenuation 4x, key-scale level 0; Bxh the same for
//                    the modulator; Cxh carrier attenuation 4x (the modulator's too on an
//                    additive instrument); Fxh x+1 ticks per row.
#pragma once
#include <stdint.h>

#include "platform/ports.h"

// ---- the module format --------------------------------------------------------------
inline constexpr uint16_t FmInstrumentCount = 128;
inline constexpr uint16_t FmInstrumentBytes = 12;
inline constexpr uint16_t FmOrderOffset = FmInstrumentCount * FmInstrumentBytes;  // 1536
inline constexpr uint16_t FmOrderEntries = 51;
inline constexpr uint16_t FmPatternOffset = FmOrderOffset + FmOrderEntries;  // 1587
inline constexpr uint16_t FmChannels = 9;
inline constexpr uint16_t FmCellBytes = 2;
inline constexpr uint16_t FmRowBytes = FmChannels * FmCellBytes;  // 18
inline constexpr uint16_t FmPatternRows = 64;
inline constexpr uint16_t FmPatternBytes = FmPatternRows * FmRowBytes;  // 1152

inline constexpr uint8_t FmNoteKeyOff = 0x7F;
inline constexpr uint8_t FmNoteInstrument = 0x80;
inline constexpr uint8_t FmOrderEnd = 0xFF;

// The I/O bases probed for the chip, in order: the AdLib card's own first.
inline constexpr uint16_t FmProbeBases[] = {PortAdlibBase, 0x218, 0x228, 0x238, 0x248,
                                             0x258, 0x268, 0x288, 0x338};
inline constexpr uint16_t FmNoChip = 0;

// A channel's level: 0..15, or none.
inline constexpr uint8_t FmLevelNone = 0xFF;

// ---- the operations -----------------------------------------------------------------
// Turns the level bars on, probes for the chip and remembers the module, which is read in
// place (never copied) for as long as the player holds it. `module_bytes` is the module's
// size: the player reads every byte at or beyond it as zero. Does nothing while playing.
void InitMusic(const uint8_t* module, uint32_t module_bytes);
// If a module is held and the player is not playing: resets the chip (nine melodic
// channels, waveform selection on, rhythm off), puts instrument k on channel k, sets
// speed 2, position 0, row 0, every level none, and takes over the timer tick.
void StartMusic();
// After InitMusic: repaints one block of nine bars from a snapshot of the levels. Bar of
// channel k in slot k + 1 (mirrored: 9 - k), 9 columns from x + 10*slot; 48 window rows
// from y + 29 up to y - 18, row j (from 1 at the bottom) lit in colour colour_base + j when
// j <= 3 * level, otherwise colour 0. Pixels off the 320 x 200 screen are skipped.
void DrawLevelBars(int16_t x, int16_t y, uint8_t colour_base, uint8_t mirrored);
// If playing: gives the timer tick back, silences the nine channels and sets every level
// to none. Then lets go of the module (the bars stay on and show empty).
void StopMusic();

// ---- for tools and tests ------------------------------------------------------------
// The I/O base of the chip that the last InitMusic found; FmNoChip when none answered.
uint16_t FmPlayerChipBase();
// A channel's level (0..15 or FmLevelNone); FmLevelNone for a channel number >= 9.
uint8_t FmPlayerLevel(uint8_t channel);
// True from StartMusic to StopMusic.
bool FmPlayerPlaying();
