// The OPL2 (YM3812) FM chip as its programmer sees it: the clock, the register map and
// the status byte. The player writes these registers, the emulated chip decodes them, and
// the tests' recording chip keeps them; all three take the names from here.
//
// The card's chip has two ports: base + 0 takes a register number (and reads the
// status), base + 1 takes the value for the register last numbered.
//
//      7 6 5 4 3 2 1 0
// 01   x x x x x x x x   test: 7 hold LFOs, 5 WSE (waveform select enable), 3 fast LFOs,
//                              2 phase reset, 1 fast timers, 0 EG attenuation 0
// 02   x x x x x x x x   timer 1 preset (one tick = 4 frames, 80 us)
// 03   x x x x x x x x   timer 2 preset (one tick = 16 frames, 320 us)
// 04   x - - - - - - -   IRQ reset: clears both flags; the rest of this write is ignored
//      - x x - - - - -   mask timer 1, mask timer 2 (flag held cleared)
//      - - - x x - - -   stored, no function
//      - - - - - - x x   start timer 2, start timer 1
// 08   x - - - - - - -   CSM: timer-1 loads key every slot on for one frame
//      - x - - - - - -   NTS: key code low bit = F-number bit 8 (1) or bit 9 (0)
// 20-35 x - - - - - - -  AM (tremolo)            per operator, offsets 00-05 08-0D 10-15
//      - x - - - - - -   VIB (vibrato)
//      - - x - - - - -   EGT: sustain held while keyed
//      - - - x - - - -   KSR: full key scaling of rate
//      - - - - x x x x   MULT
// 40-55 x x - - - - - -  KSL (0 off, 1 3 dB/oct, 2 1.5 dB/oct, 3 6 dB/oct)
//      - - x x x x x x   TL, 0.75 dB
// 60-75 x x x x - - - -  AR          - - - - x x x x  DR
// 80-95 x x x x - - - -  SL (3 dB)   - - - - x x x x  RR
// E0-F5 - - - - - - x x  waveform; written only while WSE = 1
// A0-A8 x x x x x x x x  F-number bits 7-0         per channel; offsets 9-B alias
// B0-B8 - - x - - - - -  KEY-ON                    channels 0-2, E-F alias 0-1,
//      - - - x x x - -   BLOCK                     C-D do nothing
//      - - - - - - x x   F-number bits 9-8
// BD   x - - - - - - -   AM depth 4.8 dB (1) / 1 dB (0)
//      - x - - - - - -   VIB depth 14 cent (1) / 7 cent (0)
//      - - x - - - - -   rhythm mode
//      - - - x x x x x   keys: BD, SD, TOM, TC, HH
// C0-C8 - - - - x x x -  feedback
//      - - - - - - - x   CNT: 1 additive, 0 FM
// Any other address (00, 05-07, 09-1F, the operator gaps, D0-DF) does nothing.
//
// Status (base + 0): x------- IRQ (either flag), -x------ timer 1 flag, --x----- timer 2
// flag.
//
// A channel k has two operators: its modulator at operator offset Opl2ModulatorOffset[k]
// and its carrier Opl2CarrierDistance above it; the operator registers of an operator
// are its group's first register plus its offset.
#pragma once
#include <stdint.h>

// The chip's clock: 3,579,545 Hz, one output frame (sample) every 72 clocks, so
// 49,715.9 samples a second (49,716 in a sound file's header).
inline constexpr uint32_t Opl2ClockHz = 3579545;
inline constexpr uint32_t Opl2ClocksPerSample = 72;
inline constexpr uint32_t Opl2SampleRateHz =
    (Opl2ClockHz + Opl2ClocksPerSample / 2) / Opl2ClocksPerSample;

// ---- registers ------------------------------------------------------------------------
inline constexpr uint8_t Opl2RegTest = 0x01;
inline constexpr uint8_t Opl2RegTimer1 = 0x02;
inline constexpr uint8_t Opl2RegTimer2 = 0x03;
inline constexpr uint8_t Opl2RegTimerControl = 0x04;
inline constexpr uint8_t Opl2RegCsmNoteSelect = 0x08;
// The operator groups (plus the operator offset) and the channel groups (plus the channel).
inline constexpr uint8_t Opl2RegOperatorFlags = 0x20;
inline constexpr uint8_t Opl2RegOperatorLevel = 0x40;
inline constexpr uint8_t Opl2RegAttackDecay = 0x60;
inline constexpr uint8_t Opl2RegSustainRelease = 0x80;
inline constexpr uint8_t Opl2RegFrequencyLow = 0xA0;
inline constexpr uint8_t Opl2RegKeyBlock = 0xB0;
inline constexpr uint8_t Opl2RegRhythm = 0xBD;
inline constexpr uint8_t Opl2RegFeedback = 0xC0;
inline constexpr uint8_t Opl2RegWaveform = 0xE0;
// The last register that does anything.
inline constexpr uint8_t Opl2RegLast = 0xF5;
// A register's group is its top three bits: 20h, 40h, ... E0h.
inline constexpr uint8_t Opl2GroupMask = 0xE0;

// ---- bits -----------------------------------------------------------------------------
inline constexpr uint8_t Opl2TestWaveformSelect = 0x20;          // 01h
inline constexpr uint8_t Opl2TimerResetFlags = 0x80;             // 04h
inline constexpr uint8_t Opl2TimerMask1 = 0x40;
inline constexpr uint8_t Opl2TimerMask2 = 0x20;
inline constexpr uint8_t Opl2TimerStart2 = 0x02;
inline constexpr uint8_t Opl2TimerStart1 = 0x01;
inline constexpr uint8_t Opl2KeyOn = 0x20;                       // B0h-B8h
inline constexpr uint8_t Opl2ConnectionAdditive = 0x01;          // C0h-C8h
inline constexpr uint8_t Opl2AttenuationMask = 0x3F;             // 40h-55h
inline constexpr uint8_t Opl2StatusIrq = 0x80;
inline constexpr uint8_t Opl2StatusTimer1 = 0x40;
inline constexpr uint8_t Opl2StatusTimer2 = 0x20;

// ---- channels and operators -----------------------------------------------------------
inline constexpr uint8_t Opl2Channels = 9;
inline constexpr uint8_t Opl2ModulatorOffset[Opl2Channels] = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                0x0A, 0x10, 0x11, 0x12};
inline constexpr uint8_t Opl2CarrierDistance = 3;
