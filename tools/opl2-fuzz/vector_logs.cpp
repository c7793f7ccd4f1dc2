#include "tools/opl2-fuzz/vector_logs.h"

#include "tools/opl2-fuzz/fuzz_logs.h"

namespace opl2fuzz {

namespace {

constexpr uint8_t SlotOffset(int slot) { return static_cast<uint8_t>((slot / 6) * 8 + slot % 6); }
constexpr int SlotChannel(int slot) { return (slot / 6) * 3 + slot % 3; }
constexpr bool IsCarrier(int slot) { return slot % 6 >= 3; }
constexpr int ChannelSlot(int channel, bool carrier) {
  return (channel / 3) * 6 + channel % 3 + (carrier ? 3 : 0);
}
// The other operator of a slot's channel.
constexpr int PartnerSlot(int slot) { return IsCarrier(slot) ? slot - 3 : slot + 3; }

// Writes at a cursor that moves on by at least 2 samples a write (the chip's pace).
class Builder {
 public:
  void Write(uint8_t reg, uint8_t value, uint32_t gap = 2) {
    log_.writes.push_back({time_, reg, value});
    time_ += gap < 2 ? 2 : gap;
  }
  void Wait(uint32_t samples) { time_ += samples; }
  void Operator(int slot, uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t re0) {
    const uint8_t off = SlotOffset(slot);
    Write(0x20 + off, r20);
    Write(0x40 + off, r40);
    Write(0x60 + off, r60);
    Write(0x80 + off, r80);
    Write(0xE0 + off, re0);
  }
  hosted::OplLog Finish(uint32_t tail = 64) {
    log_.sample_count = time_ + tail;
    return log_;
  }

 private:
  hosted::OplLog log_;
  uint32_t time_ = 0;
};

// A slot heard alone in its channel: op2 unmodulated by a silent op1, or op1 in additive
// mode beside a silent op2. The note is keyed on.
void SoloNote(Builder& b, int slot, uint8_t r20, uint8_t r60, uint8_t r80, uint8_t a0, uint8_t b0) {
  const int ch = SlotChannel(slot);
  b.Operator(slot, r20, 0x00, r60, r80, 0x00);
  b.Operator(PartnerSlot(slot), 0x00, 0x3F, 0x00, 0x0F, 0x00);
  b.Write(0xC0 + ch, IsCarrier(slot) ? 0x00 : 0x01);
  b.Write(0xA0 + ch, a0);
  b.Write(0xB0 + ch, b0);
}

// Every operator register of every slot, written while the slot sounds, the writes of
// each slot a different number of samples apart.
hosted::OplLog OperatorRegisters() {
  Builder b;
  b.Write(0x01, 0x20);
  b.Write(0xBD, 0xC0);
  for (int slot = 0; slot < 18; ++slot) {
    const uint32_t gap = 2 + slot % 5;
    SoloNote(b, slot, 0x01, 0xF4, 0x4A, static_cast<uint8_t>(0x80 + 8 * slot), 0x31);
    b.Wait(20);
    const uint8_t off = SlotOffset(slot);
    const uint8_t writes[][2] = {{0x40, 0x10}, {0x40, 0x8C}, {0x20, 0x02}, {0x20, 0x43}, {0x20, 0xA1},
                                 {0x60, 0xF8}, {0x80, 0x26}, {0xE0, 0x01}, {0xE0, 0x02}, {0xE0, 0x03},
                                 {0x20, 0x31}, {0x60, 0xC2}, {0x40, 0x00}};
    for (const auto& w : writes) b.Write(static_cast<uint8_t>(w[0] + off), w[1], gap);
    b.Wait(10);
    b.Write(0xB0 + SlotChannel(slot), 0x11, 30);
  }
  return b.Finish();
}

// Every channel register of every channel while both operators sound, through the direct
// rows and the aliases (rows 9-B for channels 0-2, E-F for 0-1; C-D do nothing).
hosted::OplLog ChannelRegisters() {
  Builder b;
  b.Write(0x01, 0x20);
  for (int ch = 0; ch < 9; ++ch) {
    b.Operator(ChannelSlot(ch, false), 0x01, 0x18, 0xF2, 0x24, 0x00);
    b.Operator(ChannelSlot(ch, true), 0x02, 0x00, 0xF2, 0x24, 0x00);
  }
  for (int ch = 0; ch < 9; ++ch) {
    std::vector<int> rows = {ch};
    if (ch < 3) rows.push_back(ch + 9);
    if (ch < 2) rows.push_back(ch + 0x0E);
    if (ch < 2) rows.push_back(ch + 0x0C);
    for (int row : rows) {
      const uint32_t gap = 2 + (row + ch) % 4;
      b.Write(static_cast<uint8_t>(0xC0 + row), 0x04, gap);
      b.Write(static_cast<uint8_t>(0xA0 + row), 0x40, gap);
      b.Write(static_cast<uint8_t>(0xB0 + row), 0x31, gap + 8);
      b.Write(static_cast<uint8_t>(0xA0 + row), 0xC7, gap);
      b.Write(static_cast<uint8_t>(0xB0 + row), 0x36, gap);
      b.Write(static_cast<uint8_t>(0xC0 + row), 0x0A, gap);
      b.Write(static_cast<uint8_t>(0xC0 + row), 0x0B, gap);
      b.Write(static_cast<uint8_t>(0xB0 + row), 0x2A, gap);
      b.Write(static_cast<uint8_t>(0xC0 + row), 0x00, gap);
      b.Write(static_cast<uint8_t>(0xB0 + row), 0x0A, 12);
    }
  }
  return b.Finish();
}

// Key on and off on every slot at every phase of the EG counter, and a key-on while a
// note still decays (the envelope attacks from where it is).
hosted::OplLog Keys() {
  Builder b;
  b.Write(0x01, 0x20);
  for (int slot = 0; slot < 18; ++slot) {
    const int ch = SlotChannel(slot);
    SoloNote(b, slot, 0x21, 0xA6, 0x58, static_cast<uint8_t>(0x40 + 4 * slot), 0x15);
    for (uint32_t k = 0; k < 4; ++k) {
      b.Write(0xB0 + ch, 0x35, 9 + k);
      b.Write(0xB0 + ch, 0x15, 5 + k);
    }
    b.Write(0xB0 + ch, 0x35, 40);
    b.Write(0x60 + SlotOffset(slot), 0xF6, 2);
    b.Write(0xB0 + ch, 0x15, 3);
    b.Write(0xB0 + ch, 0x35, 3);
    b.Write(0xB0 + ch, 0x15, 30);
  }
  return b.Finish();
}

// The connection switched while an audible op1 drives its op2, on every channel, and op2
// keyed in FM mode from its first modulated sample.
hosted::OplLog Connection() {
  Builder b;
  b.Write(0x01, 0x20);
  for (int ch = 0; ch < 9; ++ch) {
    b.Operator(ChannelSlot(ch, false), 0x01, 0x08, 0xF0, 0x0F, 0x00);
    b.Operator(ChannelSlot(ch, true), 0x02, 0x00, 0xF0, 0x0F, 0x00);
    b.Write(0xC0 + ch, 0x06);
    b.Write(0xA0 + ch, 0x90);
    b.Write(0xB0 + ch, 0x31, 9);
    for (uint32_t k = 0; k < 6; ++k) b.Write(0xC0 + ch, (k & 1) ? 0x06 : 0x07, 3 + k);
    b.Write(0xB0 + ch, 0x11, 20);
  }
  return b.Finish();
}

// Tremolo and vibrato on every slot across their steps, and the depth bits switched at
// every phase.
hosted::OplLog Lfos() {
  Builder b;
  b.Write(0x01, 0x20);
  b.Write(0xBD, 0xC0);
  for (int slot = 0; slot < 18; ++slot) {
    b.Operator(slot, slot % 2 ? 0xC1 : 0x8F, 0x14, 0xF0, 0x00, static_cast<uint8_t>(slot % 3));
  }
  for (int ch = 0; ch < 9; ++ch) {
    b.Write(0xC0 + ch, 0x01);
    b.Write(0xA0 + ch, static_cast<uint8_t>(0xF0 + ch));
    b.Write(0xB0 + ch, 0x3B);
  }
  for (uint32_t k = 0; k < 16; ++k) {
    b.Write(0xBD, static_cast<uint8_t>(k << 6), 120 + k);
  }
  b.Wait(1200);
  return b.Finish();
}

// Rhythm mode switched on and off while channels 6-8 play melodic notes with feedback
// (HH and TOM keep their feedback history meanwhile), and the drum keys at every phase.
hosted::OplLog Rhythm() {
  Builder b;
  b.Write(0x01, 0x20);
  b.Operator(12, 0x01, 0x10, 0xF4, 0x08, 0x00);
  b.Operator(15, 0x01, 0x00, 0xF4, 0x08, 0x00);
  b.Operator(13, 0x02, 0x04, 0xF6, 0x26, 0x00);
  b.Operator(16, 0x03, 0x00, 0xF6, 0x26, 0x01);
  b.Operator(14, 0x01, 0x02, 0xF3, 0x14, 0x00);
  b.Operator(17, 0x05, 0x00, 0xF3, 0x14, 0x02);
  b.Write(0xC6, 0x0C);
  b.Write(0xC7, 0x0B);
  b.Write(0xC8, 0x0C);
  b.Write(0xA6, 0x58);
  b.Write(0xA7, 0x21);
  b.Write(0xA8, 0xC0);
  b.Write(0xB6, 0x29);
  b.Write(0xB7, 0x2A);
  b.Write(0xB8, 0x29, 200);
  for (uint32_t k = 0; k < 8; ++k) {
    b.Write(0xBD, static_cast<uint8_t>(0x20 | (k & 1 ? 0x1F : 0x15)), 60 + k);
    b.Write(0xBD, static_cast<uint8_t>(0x20 | (k & 1 ? 0x00 : 0x0A)), 40 + k);
    b.Write(0xBD, 0x00, 80 + 3 * k);
  }
  b.Write(0xB6, 0x09);
  b.Write(0xB7, 0x0A);
  b.Write(0xB8, 0x09);
  for (uint32_t k = 0; k < 5; ++k) {
    b.Write(0xBD, static_cast<uint8_t>(0x20 | (1u << k)), 30 + k);
    b.Write(0xBD, 0x20, 30);
  }
  return b.Finish();
}

// Both timers started and stopped at every phase of their ticks, masked and unmasked, and
// IRQ resets in the frames of overflows.
hosted::OplLog Timers() {
  Builder b;
  b.Write(0x02, 0xFE);
  b.Write(0x03, 0xFF);
  for (uint32_t phase = 0; phase < 16; ++phase) {
    b.Write(0x04, 0x80, 3 + phase);
    b.Write(0x04, phase % 2 ? 0x02 : 0x01, 2 + phase % 5);
    b.Write(0x04, 0x00, 7 + phase);
    b.Write(0x04, 0x80, 2);
    b.Write(0x04, 0x03, 2 + phase % 3);
    b.Write(0x04, 0x43, 5 + phase % 7);
    b.Write(0x04, 0x03, 3 + phase % 4);
    b.Write(0x04, 0x80, 2 + phase % 6);
    b.Write(0x02, static_cast<uint8_t>(0xFC + phase % 4), 2);
    b.Write(0x04, 0x23, 11 + phase);
    b.Write(0x04, 0x00, 2);
  }
  return b.Finish();
}

// CSM keyed by timer 1, its start at each of the four phases of the timer's tick, stops,
// the CSM bit and NTS switched, while every slot waits keyed off.
hosted::OplLog Csm() {
  Builder b;
  b.Write(0x01, 0x20);
  for (int slot = 0; slot < 18; ++slot) {
    b.Operator(slot, static_cast<uint8_t>(0x10 | (slot % 3)), static_cast<uint8_t>(0x10 + slot), 0xF8, 0x5C, 0x00);
  }
  for (int ch = 0; ch < 9; ++ch) {
    b.Write(0xC0 + ch, static_cast<uint8_t>(ch % 2));
    b.Write(0xA0 + ch, static_cast<uint8_t>(0x10 * ch + 0x44));
    b.Write(0xB0 + ch, static_cast<uint8_t>(0x09 + 4 * (ch % 4)));
  }
  b.Write(0x02, 0xF8);
  b.Write(0x08, 0x80);
  for (uint32_t phase = 0; phase < 8; ++phase) {
    b.Write(0x04, 0x01, 60 + phase);
    b.Write(0x04, 0x00, 9 + phase);
    b.Write(0x08, phase % 2 ? 0xC0 : 0x80, 3);
  }
  b.Write(0x04, 0x01, 40);
  b.Write(0x08, 0x00, 37);
  b.Write(0x08, 0x80, 41);
  b.Write(0x02, 0xF4, 30);
  b.Write(0x04, 0x00, 40);
  return b.Finish();
}

// The test register's bits at every phase: 0 (EG attenuation 0) and 2 (phase reset) on
// every slot, 7 (LFOs held, noise 1s) with vibrato and the noise drums, 1 (timer ticks
// every slot) with CSM, 3 (LFOs every frame) with vibrato.
hosted::OplLog TestBits() {
  Builder b;
  b.Write(0x01, 0x20);
  b.Write(0xBD, 0x40);
  for (int slot = 0; slot < 18; ++slot) {
    b.Operator(slot, slot % 2 ? 0x43 : 0x41, static_cast<uint8_t>(0x18 + slot % 4), 0xF2, 0x23, 0x00);
  }
  for (int ch = 0; ch < 9; ++ch) {
    b.Write(0xC0 + ch, 0x01);
    b.Write(0xA0 + ch, static_cast<uint8_t>(0xE0 + 2 * ch));
    b.Write(0xB0 + ch, 0x3A);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    b.Write(0x01, 0x21, 20 + k);
    b.Write(0x01, 0x20, 10 + k);
    b.Write(0x01, 0x24, 20 + k);
    b.Write(0x01, 0x20, 10 + k);
    b.Write(0x01, 0xA0, 30 + k);
    b.Write(0x01, 0x20, 10 + k);
    b.Write(0x01, 0x28, 30 + k);
    b.Write(0x01, 0x20, 10 + k);
  }
  b.Write(0x01, 0xA0, 300);  // the vibrato held across its step
  b.Write(0x01, 0x28, 7);    // released with fast LFOs at once
  b.Write(0x01, 0x20, 80);
  // The noise drums while test bit 7 fills the noise register with 1s.
  b.Write(0xBD, 0x29);
  b.Write(0x01, 0xA0, 60);
  b.Write(0x01, 0x20, 61);
  b.Write(0xBD, 0x00, 20);
  // Timer ticks once a slot, keying every slot by CSM with the EG at attenuation 0.
  for (int ch = 0; ch < 9; ++ch) b.Write(0xB0 + ch, 0x1A);
  b.Write(0x08, 0x80);
  b.Write(0x02, 0xF1);
  b.Write(0x01, 0x23, 4);
  b.Write(0x04, 0x01, 150);
  b.Write(0x01, 0x21, 40);
  b.Write(0x04, 0x00, 10);
  b.Write(0x01, 0x20, 40);
  // IRQ resets and masks among timer ticks once a slot, at every tick of the frame.
  b.Write(0x08, 0x00);
  b.Write(0x02, 0xF9);
  b.Write(0x03, 0xEF);
  b.Write(0x01, 0x22);
  b.Write(0x04, 0x03, 20);
  for (uint32_t k = 0; k < 40; ++k) b.Write(0x04, k % 7 == 6 ? 0x63 : 0x80, 2 + k % 2);
  // New presets taken in among the ticks; a timer stopped at FFh still overflows on them.
  for (uint32_t k = 0; k < 8; ++k) b.Write(0x02, static_cast<uint8_t>(0xE0 + 3 * k), 3 + k);
  b.Write(0x03, 0xFF, 20);
  b.Write(0x04, 0x01, 30);
  for (uint32_t k = 0; k < 6; ++k) b.Write(0x04, 0x80, 4 + k);
  b.Write(0x04, 0x00);
  b.Write(0x01, 0x20, 20);
  return b.Finish();
}

// The tremolo's count as test bit 3 switches it, rising and falling, in frames with and
// without the counter's carry, into the values above 105 (where the count turns on every
// value with all of 105's bits set) and back: one deep-AM carrier whose phase stands still.
hosted::OplLog TremoloSwitched() {
  Builder b;
  b.Write(0x01, 0x20);
  b.Write(0xBD, 0x80);
  SoloNote(b, 16, 0xA1, 0xF0, 0x00, 0x00, 0x3E);
  b.Write(0xB7, 0x3C, 40);  // F-number 0: the phase stands where it got to
  for (uint32_t k = 0; k < 48; ++k) b.Write(0x01, k % 2 ? 0x20 : 0x28, 9 + (k * 23) % 71);
  // From 0 (test bit 7 holds the count there), switched off falling at 63 and at 62 (into
  // 126, and into 125, where it turns), then on again before the next carry.
  for (uint32_t k = 0; k < 2; ++k) {
    b.Write(0x01, 0xA0, 30);
    b.Write(0x01, 0x28, 148 + k);
    b.Write(0x01, 0x20, 10);
    b.Write(0x01, 0x28, 60);
  }
  b.Write(0x01, 0x20, 300);
  return b.Finish();
}

}  // namespace

std::vector<VectorLog> TimingVectorLogs() {
  std::vector<VectorLog> vectors = {
      {"x01_operator", "every operator register of every slot while it sounds", OperatorRegisters()},
      {"x02_channel", "every channel register of every channel, through rows and aliases", ChannelRegisters()},
      {"x03_keys", "key on and off on every slot at every phase, key-on while decaying", Keys()},
      {"x04_connection", "the connection switched under an audible op1 on every channel", Connection()},
      {"x05_lfo", "tremolo and vibrato on every slot, the depth bits at every phase", Lfos()},
      {"x06_rhythm", "rhythm mode on and off under melodic notes with feedback, drum keys", Rhythm()},
      {"x07_timers", "both timers started, stopped, masked and reset at every phase", Timers()},
      {"x08_csm", "CSM with timer 1 started and stopped at every phase, CSM and NTS switched", Csm()},
      {"x09_test_bits", "the test register's bits at every phase", TestBits()},
      {"x10_tremolo_switched", "test bit 3 switching the tremolo, rising and falling, with and without the carry",
       TremoloSwitched()},
  };
  // And a short fuzzed log of each class, for the writes' interplay.
  for (const LogClass& c : LogClasses()) {
    vectors.push_back({std::string("y_") + c.name, std::string("fuzzed, seed 1: ") + c.what,
                       MakeFuzzLog(c.name, 1, 6000)});
  }
  return vectors;
}

}  // namespace opl2fuzz
