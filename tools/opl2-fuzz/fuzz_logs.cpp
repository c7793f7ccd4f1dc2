/*
 * Makes pseudo-random register logs for an OPL2 and puts logs and register addresses into words.
 * MakeFuzzLog seeds one Writer, which holds the random engine, the clock and the growing log, and
 * hands it to the generator of the named class; the generator sets up the chip, then alternates
 * writes and pauses until the clock reaches the wanted length. The draws share one engine, so
 * adding or reordering them changes the log that a given seed produces.
 */
#include "tools/opl2-fuzz/fuzz_logs.h"

#include <cstdio>
#include <random>

namespace opl2fuzz {

namespace {

// Operator register offset of a slot (0-17): 00-05, 08-0D, 10-15.
constexpr uint8_t SlotOffset(int slot) { return static_cast<uint8_t>((slot / 6) * 8 + slot % 6); }
// Slots come in groups of six, three modulators and then their three carriers. Channel 4's carrier
// is slot 6 + 1 + 3 = 10, and SlotOffset(10) is 0Ch, so its level register is 4Ch.
constexpr int ChannelSlot(int channel, bool carrier) {
  return (channel / 3) * 6 + channel % 3 + (carrier ? 3 : 0);
}
constexpr uint8_t kOperatorBases[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};

// Collects the writes of one log. The clock moves forward with each write and pause, so the log is
// in sample order without a sort.
class Writer {
 public:
  explicit Writer(uint64_t seed) : rng_(seed) {}

  uint32_t Uniform(uint32_t lo, uint32_t hi) {  // lo..hi inclusive
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  uint8_t Byte() { return static_cast<uint8_t>(Uniform(0, 255)); }

  // A write at the current time; the next one may come 2 samples later at the earliest.
  void Write(uint8_t reg, uint8_t value) {
    log_.writes.push_back({time_, reg, value});
    time_ += 2;
  }
  // A pause before the next write: mostly short, so that writes land at every phase of
  // the chip's counters, now and then long enough for envelopes and LFOs to move.
  void Pause() {
    // Three in ten draws add nothing, three add 1-8 samples, three 9-300 and one 300-4000.
    const uint32_t kind = Uniform(0, 9);
    if (kind < 3) return;
    if (kind < 6) time_ += Uniform(1, 8);
    else if (kind < 9) time_ += Uniform(9, 300);
    else time_ += Uniform(300, 4000);
  }
  uint32_t time() const { return time_; }
  hosted::OplLog Finish(uint32_t samples) {
    // The log runs at least 64 samples past the clock, so it can be longer than asked: 1000
    // samples with the clock at 990 gives 1054.
    log_.sample_count = samples > time_ + 64 ? samples : time_ + 64;
    return log_;
  }

  // An operator setting that sounds: a quick attack, some sustain.
  void Instrument(int channel) {
    for (int carrier = 0; carrier < 2; ++carrier) {
      const uint8_t off = SlotOffset(ChannelSlot(channel, carrier));
      Write(0x20 + off, static_cast<uint8_t>(Byte() & 0xF0) | static_cast<uint8_t>(Uniform(0, 4)));
      // The low six bits attenuate, so 0-24 keeps the carrier loud while the modulator may go as
      // far as 63.
      Write(0x40 + off, static_cast<uint8_t>((Byte() & 0xC0) | (carrier ? Uniform(0, 24) : Uniform(8, 63))));
      Write(0x60 + off, static_cast<uint8_t>((Uniform(6, 15) << 4) | Uniform(0, 15)));
      Write(0x80 + off, Byte());
      Write(0xE0 + off, static_cast<uint8_t>(Uniform(0, 3)));
    }
    Write(0xC0 + channel, static_cast<uint8_t>(Uniform(0, 15)));
  }
  void NoteOn(int channel) {
    // The low F-number bits go first, so the pitch is complete when the key bit 20h arrives. Block
    // 4 with high bits 2 gives 20h + 10h + 02h = 32h.
    Write(0xA0 + channel, Byte());
    Write(0xB0 + channel, static_cast<uint8_t>(0x20 | (Uniform(1, 6) << 2) | Uniform(0, 3)));
  }
  // Every channel with an instrument and a note, waveform selection on (mostly).
  void Setup(bool notes) {
    Write(0x01, Chance(0.9) ? 0x20 : 0x00);
    for (int ch = 0; ch < 9; ++ch) {
      Instrument(ch);
      if (notes) NoteOn(ch);
    }
  }

  uint8_t OperatorRegister(int slot) { return kOperatorBases[Uniform(0, 4)] + SlotOffset(slot); }
  void OperatorWrite(int slot) { Write(OperatorRegister(slot), Byte()); }
  // A0-C8, and now and then the aliases (A9-AB, AE-AF, ...) and the ignored C, D rows.
  void ChannelWrite(int lo, int hi) {
    const uint8_t group = static_cast<uint8_t>(0xA0 + 0x10 * Uniform(0, 2));
    // The stray rows ignore lo and hi, so a caller that asks for channels 6-8 still reaches others
    // now and then.
    const uint8_t row = Chance(0.05) ? static_cast<uint8_t>(Uniform(9, 15)) : static_cast<uint8_t>(Uniform(lo, hi));
    if (group == 0xB0 && row == 0x0D) return;  // BDh has a class of its own
    uint8_t value = Byte();
    // Half of the random bytes have the key bit already, so about 85 percent of these writes hold
    // the key: 0.7 + 0.3 * 0.5.
    if (group == 0xB0 && Chance(0.7)) value |= 0x20;
    Write(group + row, value);
  }
  void KeyEvent() {
    const int ch = static_cast<int>(Uniform(0, 8));
    // The mask clears the key bit and leaves random block and pitch bits, so the note can change
    // pitch as it is released.
    if (Chance(0.5)) Write(0xB0 + ch, static_cast<uint8_t>(Byte() & 0x1F));
    else NoteOn(ch);
  }

 private:
  std::mt19937_64 rng_;
  hosted::OplLog log_;
  uint32_t time_ = 0;
};

void Music(Writer& w, uint32_t samples) {
  w.Setup(false);
  if (w.Chance(0.5)) w.Write(0xBD, static_cast<uint8_t>(w.Byte() & 0xC0));
  while (w.time() < samples) {
    const int ch = static_cast<int>(w.Uniform(0, 8));
    switch (w.Uniform(0, 5)) {
      case 0: w.Instrument(ch); [[fallthrough]];
      // The key is released first because a key that is already held does not restart the
      // envelope.
      case 1: w.Write(0xB0 + ch, 0); w.NoteOn(ch); break;
      case 2: w.Write(0xB0 + ch, static_cast<uint8_t>(w.Byte() & 0x1F)); break;
      case 3: w.Write(0x40 + SlotOffset(ChannelSlot(ch, true)), static_cast<uint8_t>(w.Uniform(0, 40))); break;
      case 4: w.NoteOn(ch); break;  // a pitch change with the key held
      default: w.Write(0xBD, static_cast<uint8_t>(w.Byte() & 0xC0)); break;
    }
    w.Pause();
  }
}

void Operators(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    // One step in ten is a key event, so that changed operators meet attacks and releases as well
    // as held notes.
    if (w.Chance(0.1)) w.KeyEvent();
    else w.OperatorWrite(static_cast<int>(w.Uniform(0, 17)));
    w.Pause();
  }
}

void Channels(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    w.ChannelWrite(0, 8);
    w.Pause();
  }
}

void Rhythm(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    switch (w.Uniform(0, 3)) {
      // Forcing 20h in nine of ten and leaving the rest to chance turns rhythm mode off in about
      // one in twenty of these writes; the low five bits strike drums at random.
      case 0: w.Write(0xBD, static_cast<uint8_t>(w.Chance(0.9) ? (w.Byte() | 0x20) : w.Byte())); break;
      case 1: w.ChannelWrite(6, 8); break;
      case 2: w.OperatorWrite(static_cast<int>(w.Uniform(12, 17))); break;
      // Rhythm mode on with the drum bits clear releases the drums, so a later write can strike
      // them afresh.
      default: w.Write(0xBD, static_cast<uint8_t>((w.Byte() & 0xC0) | 0x20)); break;
    }
    w.Pause();
  }
}

void Lfos(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    // The second test runs on the remaining 70 percent, so the shares are 30 percent depths, 7
    // percent keys and 63 percent operator flags.
    if (w.Chance(0.3)) {
      w.Write(0xBD, static_cast<uint8_t>(w.Byte() & 0xC0));
    } else if (w.Chance(0.1)) {
      w.KeyEvent();
    } else {
      const int slot = static_cast<int>(w.Uniform(0, 17));
      w.Write(0x20 + SlotOffset(slot), static_cast<uint8_t>((w.Byte() & 0xC0) | w.Uniform(0, 0x3F)));
    }
    w.Pause();
  }
}

void Timers(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    switch (w.Uniform(0, 4)) {
      // The timers count up from the preset and overflow past FFh, so F0h-FFh leaves 16 to 1
      // counts and makes overflows frequent.
      case 0: w.Write(0x02, w.Chance(0.5) ? static_cast<uint8_t>(w.Uniform(0xF0, 0xFF)) : w.Byte()); break;
      case 1: w.Write(0x03, w.Chance(0.5) ? static_cast<uint8_t>(w.Uniform(0xF0, 0xFF)) : w.Byte()); break;
      // With bit 7 set the chip resets its flags and ignores the other bits; the default case
      // clears bit 7 so that start and mask bits take effect.
      case 2: w.Write(0x04, 0x80); break;
      default: w.Write(0x04, static_cast<uint8_t>(w.Byte() & 0x7F)); break;
    }
    w.Pause();
  }
}

void Csm(Writer& w, uint32_t samples) {
  w.Setup(false);
  w.Write(0x02, static_cast<uint8_t>(w.Uniform(0xC0, 0xFF)));
  w.Write(0x08, 0x80);
  while (w.time() < samples) {
    switch (w.Uniform(0, 6)) {
      // The last mask keeps the CSM bit 80h and bit 40h. With 80 percent forced and half of the
      // rest by chance, about 90 percent of these writes have CSM on.
      case 0: w.Write(0x08, static_cast<uint8_t>(w.Chance(0.8) ? (w.Byte() | 0x80) : w.Byte()) & 0xC0); break;
      case 1: w.Write(0x02, w.Chance(0.7) ? static_cast<uint8_t>(w.Uniform(0xE0, 0xFF)) : w.Byte()); break;
      case 2: w.Write(0x04, static_cast<uint8_t>(w.Byte() & 0x7F)); break;
      case 3: w.Write(0x04, 0x80); break;
      case 4: w.KeyEvent(); break;
      default: w.Write(0x04, static_cast<uint8_t>(w.Chance(0.5) ? 0x01 : 0x00)); break;
    }
    w.Pause();
  }
}

void TestBits(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    if (w.Chance(0.3)) {
      // Mostly one bit alone, usually with 20h added to keep waveform selection on: bit 3 gives
      // 28h.
      w.Write(0x01, static_cast<uint8_t>(w.Chance(0.7) ? (1u << w.Uniform(0, 7)) | (w.Chance(0.8) ? 0x20 : 0) : w.Byte()));
    } else if (w.Chance(0.5)) {
      w.KeyEvent();
    } else {
      w.OperatorWrite(static_cast<int>(w.Uniform(0, 17)));
    }
    w.Pause();
  }
}

// Anything at any address, valid registers more often.
void All(Writer& w, uint32_t samples) {
  w.Setup(true);
  while (w.time() < samples) {
    switch (w.Uniform(0, 9)) {
      case 0: w.Write(w.Byte(), w.Byte()); break;
      case 1: w.Write(static_cast<uint8_t>(w.Uniform(1, 8)), w.Byte()); break;
      case 2: w.Write(0xBD, w.Byte()); break;
      case 3: w.ChannelWrite(0, 8); break;
      case 4: w.KeyEvent(); break;
      default: w.OperatorWrite(static_cast<int>(w.Uniform(0, 17))); break;
    }
    w.Pause();
  }
}

// One row per class. LogClasses, IsLogClass and MakeFuzzLog all draw on the table below, so a new
// class needs its function and one row.
struct Generator {
  LogClass log_class;
  void (*make)(Writer&, uint32_t);
};

const std::vector<Generator>& Generators() {
  static const std::vector<Generator> generators = {
      {{"music", "player-like: instruments, notes on and off, pitch and volume changes"}, Music},
      {{"operator", "20-95h and E0-F5h of every slot while notes play"}, Operators},
      {{"channel", "A0-C8h (and their aliases) while notes play"}, Channels},
      {{"rhythm", "BDh in rhythm mode, channels 6-8 and slots 12-17"}, Rhythm},
      {{"lfo", "tremolo and vibrato: BDh depths, AM and VIB bits"}, Lfos},
      {{"timers", "timer presets, start, stop, masks, IRQ reset"}, Timers},
      {{"csm", "CSM keyed by timer 1 at every phase of its start and stop"}, Csm},
      {{"test", "the test register 01h, bit by bit, among notes"}, TestBits},
      {{"all", "any value at any address"}, All},
  };
  return generators;
}

}  // namespace

const std::vector<LogClass>& LogClasses() {
  static const std::vector<LogClass> classes = [] {
    std::vector<LogClass> c;
    for (const Generator& g : Generators()) c.push_back(g.log_class);
    return c;
  }();
  return classes;
}

bool IsLogClass(const std::string& name) {
  for (const LogClass& c : LogClasses()) {
    if (name == c.name) return true;
  }
  return false;
}

hosted::OplLog MakeFuzzLog(const std::string& log_class, uint64_t seed, uint32_t samples) {
  // An odd multiplier modulo 2^64 keeps different seeds different.
  Writer w(seed * 0x9E3779B97F4A7C15ull + 1);
  // This takes the first draw, so a log with a drawn length differs from one of the same seed that
  // is given that length.
  if (samples == 0) samples = w.Uniform(2000, 20000);
  // A name that no row has leaves the log without writes; IsLogClass tells beforehand.
  for (const Generator& g : Generators()) {
    if (log_class == g.log_class.name) g.make(w, samples);
  }
  return w.Finish(samples);
}

// The comment has to be a single line, since "# " is put before its start alone.
std::string OplLogText(const hosted::OplLog& log, const std::string& comment) {
  std::string text = "# " + comment + "\n";
  char line[32];
  for (const hosted::OplLogWrite& w : log.writes) {
    std::snprintf(line, sizeof line, "%u %02x %02x\n", w.sample, w.reg, w.value);
    text += line;
  }
  std::snprintf(line, sizeof line, "%u end\n", log.sample_count);
  return text + line;
}

std::string DescribeWrite(uint8_t reg) {
  static const char* const kOperatorNames[8] = {"", "AM/VIB/EGT/KSR/MULT", "KSL/TL", "AR/DR",
                                                "SL/RR", "", "", "WS"};
  char text[64];
  const int group = reg >> 5, offset = reg & 0x1F;
  // These go first because BDh would otherwise fall into the channel branch, in row 0Dh, and read
  // as nothing.
  if (reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08 || reg == 0xBD) {
    static const char* const kNames[] = {"test", "timer 1 preset", "timer 2 preset", "timer control"};
    std::snprintf(text, sizeof text, "%02Xh %s", reg,
                  reg <= 4 ? kNames[reg - 1] : reg == 0x08 ? "CSM/NTS" : "depths/rhythm");
  } else if ((group >= 1 && group <= 4) || group == 7) {
    if ((offset & 7) >= 6 || offset >= 0x18) {
      std::snprintf(text, sizeof text, "%02Xh (an operator gap)", reg);
    } else {
      // Undoes SlotOffset: 6Bh has offset 0Bh, so the slot is 3 + 6 * 1 = 9.
      std::snprintf(text, sizeof text, "%02Xh %s of slot %d", reg, kOperatorNames[group],
                    (offset & 7) + 6 * (offset >> 3));
    }
  } else if (group == 5 || group == 6) {
    const int row = offset & 0x0F;
    const char* what = group == 6 ? "FB/CNT" : offset < 0x10 ? "F-number low" : "KEY/BLOCK/F-number high";
    if (group == 6 && offset >= 0x10) std::snprintf(text, sizeof text, "%02Xh (nothing)", reg);
    else if (row < 9) std::snprintf(text, sizeof text, "%02Xh %s of channel %d", reg, what, row);
    else if (row <= 0x0B || row >= 0x0E) {
      // Rows 09h-0Bh stand for channels 0-2 and 0Eh-0Fh for 0-1: B9h is channel 0, BFh channel 1.
      std::snprintf(text, sizeof text, "%02Xh %s of channel %d (alias)", reg, what, row <= 0x0B ? row - 9 : row - 0x0E);
    } else {
      std::snprintf(text, sizeof text, "%02Xh (nothing)", reg);
    }
  } else {
    std::snprintf(text, sizeof text, "%02Xh (nothing)", reg);
  }
  return text;
}

}  // namespace opl2fuzz
