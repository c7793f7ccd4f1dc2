#include "platform/hosted/pc.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/hosted/font8x8.h"

namespace hosted {

namespace {

Pc* g_pc = nullptr;

// Ticks and samples: a tick falls every (3,579,545 / 72) / (1,193,182 / 65,536)
// = 14,661,816,320 / 5,369,319 samples, about 2730.67. The accumulator adds the
// denominator per sample and ticks when it reaches the numerator, so the tempo never
// drifts.
constexpr uint64_t kTickPhasePerSample = 5369319;
constexpr uint64_t kTickPhasePerTick = 14661816320ull;

// The standard 256-colour palette: the 16 EGA colours, a 16-step grey ramp, then 24
// hues in three saturations at three intensities, and 8 black entries.
Palette MakeStandardPalette() {
  Palette p{};
  static constexpr uint8_t kEga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) p[i] = {kEga[i][0], kEga[i][1], kEga[i][2]};
  static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  // Five component levels per intensity and saturation, from the darkest to the top.
  static constexpr uint8_t kLevels[3][3][5] = {
      {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
      {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
      {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};
  // The hue wheel from blue through magenta, red, yellow, green and cyan, as indices
  // into the five levels for red, green and blue.
  static constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& intensity : kLevels) {
    for (const auto& levels : intensity) {
      for (const auto& hue : kHues) {
        p[index++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
      }
    }
  }
  return p;  // 248-255 stay black
}

bool InRetrace(int64_t dot) {
  const int64_t phase = dot % kDotsPerRefresh;
  return phase >= kRetraceStartDot && phase < kRetraceEndDot;
}

// The next moment after `dot` at which the retrace state changes.
int64_t NextRetraceChange(int64_t dot) {
  const int64_t phase = dot % kDotsPerRefresh;
  if (phase < kRetraceStartDot) return dot + (kRetraceStartDot - phase);
  if (phase < kRetraceEndDot) return dot + (kRetraceEndDot - phase);
  return dot + (kDotsPerRefresh - phase) + kRetraceStartDot;
}

constexpr uint16_t kOplBase = 0x388;
constexpr uint64_t kChipClocksPerAccess = 4;
constexpr uint64_t kBusClocksPerSample = static_cast<uint64_t>(kChipClocksPerSample);
constexpr size_t kKeyQueueSize = 15;  // the BIOS's 16-word ring holds 15 keystrokes
constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kGraphicsColumns = 40;
constexpr uint8_t kGraphicsRows = 25;

}  // namespace

const Palette& StandardPalette() {
  static const Palette palette = MakeStandardPalette();
  return palette;
}

Pc* ThePcPointer() { return g_pc; }
Pc& ThePc() { return *g_pc; }
void InstallPc(Pc* pc) { g_pc = pc; }

Pc::Pc(std::unique_ptr<Clock> clock, PcOptions options)
    : clock_(std::move(clock)), options_(options), text_rows_(options.text_rows) {
  text_.assign(static_cast<size_t>(kTextColumns) * 50, TextCell{});
  // The start-up screen: text mode 3; its content is whatever was there.
  mode_ = kModeText;
  picture_.mode = mode_;
  picture_.palette = StandardPalette();
}

Pc::~Pc() {
  if (g_pc == this) g_pc = nullptr;
}

void Pc::AddObserver(Observer* observer) { observers_.push_back(observer); }

void Pc::RemoveObserver(Observer* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Pc::InsertSoundChip(std::unique_ptr<SoundChip> chip, ChipBus bus) {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  chip_ = std::move(chip);
  chip_bus_ = bus;
  pending_writes_.clear();
}

// One access to the chip's ports on the ISA bus takes about 1.1 us: 4 of the chip's
// 3.58 MHz clocks. A register write with its delay reads (one address write, 6 reads,
// one data write, 35 reads) thus takes about 2.4 samples.
void Pc::ChipAccess() {
  bus_clock_ = std::max(bus_clock_, samples_ * kBusClocksPerSample) + kChipClocksPerAccess;
}

void Pc::LandChipWrite(bool data, uint8_t value) {
  if (data) {
    chip_->WriteData(value);
  } else {
    chip_->WriteAddress(value);
  }
  writes_heard_by_ = samples_ + 1;
  for (Observer* o : observers_) o->OnChipWrite(samples_, data, value);
}

void Pc::LandPendingWrites() {
  while (!pending_writes_.empty() && pending_writes_.front().sample <= samples_) {
    const PendingWrite w = pending_writes_.front();
    pending_writes_.pop_front();
    LandChipWrite(w.data, w.value);
  }
}

// ---- ports -----------------------------------------------------------------------------

uint8_t Pc::PortIn(uint16_t port) {
  switch (port) {
    case 0x3DA:
      return ReadInputStatus();
    case 0x3C9: {
      const DacEntry& e = picture_.palette[dac_read_index_];
      const uint8_t c[3] = {e.red, e.green, e.blue};
      const uint8_t value = c[dac_read_component_];
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case kOplBase: {
      std::lock_guard<std::recursive_mutex> hold(sound_lock_);
      if (!chip_) return 0xFF;
      ChipAccess();
      return chip_->ReadStatus();
    }
    default:
      return 0xFF;
  }
}

void Pc::PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C7:
      dac_read_index_ = value;
      dac_read_component_ = 0;
      return;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      return;
    case 0x3C9:
      WriteDacData(value);
      return;
    case kOplBase:
    case kOplBase + 1: {
      std::lock_guard<std::recursive_mutex> hold(sound_lock_);
      if (!chip_) return;
      const bool data = port == kOplBase + 1;
      const uint64_t lands = std::max(bus_clock_ / kBusClocksPerSample, samples_);
      ChipAccess();
      if (chip_bus_ == ChipBus::kInstant || (lands <= samples_ && pending_writes_.empty())) {
        LandChipWrite(data, value);
      } else {
        pending_writes_.push_back({lands, data, value});
      }
      return;
    }
    default:
      return;
  }
}

// The DAC takes three 6-bit components per entry; after the third the write index
// moves on to the next entry.
void Pc::WriteDacData(uint8_t value) {
  dac_latch_[dac_component_] = value & 0x3F;
  if (++dac_component_ == 3) {
    dac_component_ = 0;
    picture_.palette[dac_write_index_] = {dac_latch_[0], dac_latch_[1], dac_latch_[2]};
    ++dac_writes_[dac_write_index_];
    ++dac_write_index_;
  }
}

// Bit 3 of the input status: vertical retrace. A read that would give the same state
// as the last one waits until the state changes, so polling costs no CPU time and a
// two-loop wait still ends just after a retrace.
uint8_t Pc::ReadInputStatus() {
  int64_t now = clock_->Now();
  bool retrace = InRetrace(now);
  if (retrace == last_status_retrace_) {
    clock_->WaitUntil(NextRetraceChange(now));
    retrace = !retrace;
  }
  if (retrace && !last_status_retrace_) {
    for (Observer* o : observers_) o->OnRetrace(picture_);
  }
  last_status_retrace_ = retrace;
  return retrace ? kInputStatusRetrace : 0;
}

// ---- VGA and text screen ------------------------------------------------------------

void Pc::SetMode(uint8_t mode) {
  mode_ = mode;
  picture_.mode = mode;
  picture_.palette = StandardPalette();
  picture_.pixels.fill(0);
  dac_component_ = 0;
  text_rows_ = mode == kModeGraphics ? kGraphicsRows : 25;
  ClearTextScreen();
  cursor_column_ = 0;
  cursor_row_ = 0;
  for (Observer* o : observers_) o->OnModeSet(mode);
  if (mode != kModeGraphics) {
    for (Observer* o : observers_) o->OnTextClear();
  }
}

void Pc::LoadRom8x8Font() {
  if (mode_ == kModeGraphics) return;
  text_rows_ = options_.text_rows > 25 ? options_.text_rows : 50;
}

uint8_t Pc::text_columns() const { return mode_ == kModeGraphics ? kGraphicsColumns : kTextColumns; }

void Pc::SetCursor(uint8_t column, uint8_t row) {
  cursor_column_ = std::min<uint8_t>(column, static_cast<uint8_t>(text_columns() - 1));
  cursor_row_ = std::min<uint8_t>(row, static_cast<uint8_t>(text_rows_ - 1));
}

void Pc::ClearTextScreen() {
  for (TextCell& cell : text_) cell = TextCell{' ', 0x07};
}

const TextCell& Pc::text_cell(uint8_t column, uint8_t row) const {
  return text_[static_cast<size_t>(row) * kTextColumns + column];
}

std::string Pc::TextRow(uint8_t row) const {
  std::string s;
  for (uint8_t c = 0; c < text_columns(); ++c) s.push_back(static_cast<char>(text_cell(c, row).character));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Pc::ScrollTextUp() {
  std::move(text_.begin() + kTextColumns, text_.begin() + static_cast<size_t>(text_rows_) * kTextColumns,
            text_.begin());
  std::fill(text_.begin() + static_cast<size_t>(text_rows_ - 1) * kTextColumns,
            text_.begin() + static_cast<size_t>(text_rows_) * kTextColumns, TextCell{' ', text_attribute_});
}

void Pc::NewLine() {
  if (cursor_row_ + 1 >= text_rows_) {
    ScrollTextUp();
  } else {
    ++cursor_row_;
  }
}

void Pc::WriteText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t ch = static_cast<uint8_t>(text[i]);
    switch (ch) {
      case '\r':
        cursor_column_ = 0;
        break;
      case '\n':
        NewLine();
        break;
      case 0x07:  // bell
        break;
      case 0x08:  // backspace
        if (cursor_column_ > 0) --cursor_column_;
        break;
      default:
        text_[static_cast<size_t>(cursor_row_) * kTextColumns + cursor_column_] = {ch, text_attribute_};
        if (++cursor_column_ >= kTextColumns) {
          cursor_column_ = 0;
          NewLine();
        }
    }
  }
  for (Observer* o : observers_) o->OnText(text, length);
}

void Pc::Teletype(uint8_t character, uint8_t colour) {
  if (mode_ != kModeGraphics) {
    const uint8_t saved = text_attribute_;
    const char c = static_cast<char>(character);
    text_attribute_ = text_cell(cursor_column_, cursor_row_).attribute;
    WriteText(&c, 1);
    text_attribute_ = saved;
    return;
  }
  switch (character) {
    case '\r':
      cursor_column_ = 0;
      return;
    case '\n':
      break;
    case 0x07:
      return;
    case 0x08:
      if (cursor_column_ > 0) --cursor_column_;
      return;
    default:
      DrawTextCell(frame_buffer(), cursor_column_, cursor_row_, character, colour);
      if (++cursor_column_ < kGraphicsColumns) return;
      cursor_column_ = 0;
  }
  // A line feed, or a wrap past column 39: the next row, scrolling the screen up by one
  // cell row at the bottom.
  if (cursor_row_ + 1 < kGraphicsRows) {
    ++cursor_row_;
    return;
  }
  uint8_t* pixels = frame_buffer();
  std::memmove(pixels, pixels + 8 * 320, (kGraphicsRows - 1) * 8 * 320);
  std::memset(pixels + (kGraphicsRows - 1) * 8 * 320, 0, 8 * 320);
}

// ---- keyboard -----------------------------------------------------------------------

void Pc::PushKey(uint16_t keystroke) {
  std::lock_guard<std::mutex> hold(key_lock_);
  if (keys_.size() < kKeyQueueSize) keys_.push_back(keystroke);
}

bool Pc::KeyWaiting() {
  bool waiting;
  {
    std::lock_guard<std::mutex> hold(key_lock_);
    waiting = !keys_.empty();
  }
  for (Observer* o : observers_) o->OnKeyTest(waiting);
  return waiting;
}

bool Pc::PopKey(uint16_t* keystroke) {
  std::lock_guard<std::mutex> hold(key_lock_);
  if (keys_.empty()) return false;
  *keystroke = keys_.front();
  keys_.pop_front();
  return true;
}

size_t Pc::KeysQueued() {
  std::lock_guard<std::mutex> hold(key_lock_);
  return keys_.size();
}

void Pc::CtrlBreak() {
  {
    std::lock_guard<std::mutex> hold(key_lock_);
    keys_.clear();
    keys_.push_back(0x0000);
  }
  std::lock_guard<std::mutex> hold(break_lock_);
  if (InterruptRoutine routine = ctrl_break_routine_.load()) {
    routine();
  } else {
    break_waiting_ = true;
  }
}

// ---- hooks --------------------------------------------------------------------------

void Pc::HookCtrlBreak(InterruptRoutine routine) {
  std::lock_guard<std::mutex> hold(break_lock_);
  ctrl_break_routine_.store(routine);
  if (routine && break_waiting_) {
    break_waiting_ = false;
    routine();
  }
}

void Pc::HookTimerTick(InterruptRoutine routine) {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  tick_routine_ = routine;
}

bool Pc::timer_tick_hooked() {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  return tick_routine_ != nullptr;
}

void Pc::RunExitProcedure() {
  if (exit_procedure_ && !exit_procedure_ran_) {
    exit_procedure_ran_ = true;
    exit_procedure_();
  }
  HookTimerTick(nullptr);
  HookCtrlBreak(nullptr);
}

// ---- sound timeline -----------------------------------------------------------------

uint64_t Pc::SampleAt(int64_t dot) {
  // dot / 25,175,000 s * 3,579,545 / 72 samples per second, exact: whole periods of
  // 72 x 25,175,000 dots hold 3,579,545 samples each, and the rest is small enough not
  // to overflow.
  constexpr uint64_t kPeriodDots = static_cast<uint64_t>(kChipClocksPerSample * kDotClockHz);
  constexpr uint64_t kPeriodSamples = static_cast<uint64_t>(kChipClockHz);
  const uint64_t d = static_cast<uint64_t>(dot);
  return d / kPeriodDots * kPeriodSamples + d % kPeriodDots * kPeriodSamples / kPeriodDots;
}

uint64_t Pc::NextTickSample() {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  // The tick runs while the sample for which the accumulator reaches a whole tick is made.
  const uint64_t left = kTickPhasePerTick - tick_phase_;
  return samples_ + (left + kTickPhasePerSample - 1) / kTickPhasePerSample - 1;
}

uint64_t Pc::ChipWritesHeardBy() {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  return pending_writes_.empty() ? writes_heard_by_ : pending_writes_.back().sample + 1;
}

void Pc::RunSoundTo(uint64_t sample, int16_t* out) {
  std::lock_guard<std::recursive_mutex> hold(sound_lock_);
  constexpr size_t kBatch = 512;
  int16_t batch[kBatch];
  size_t batched = 0;
  auto flush = [&] {
    if (batched == 0) return;
    for (Observer* o : observers_) o->OnSamples(batch, batched);
    batched = 0;
  };
  while (samples_ < sample) {
    tick_phase_ += kTickPhasePerSample;
    if (tick_phase_ >= kTickPhasePerTick) {
      tick_phase_ -= kTickPhasePerTick;
      flush();  // samples before the tick reach observers before its writes do
      ++ticks_;
      if (tick_routine_) tick_routine_();
      for (Observer* o : observers_) o->OnTick(ticks_);
    }
    LandPendingWrites();
    const int16_t value = chip_ ? chip_->NextSample() : 0;
    ++samples_;
    if (out) *out++ = value;
    batch[batched++] = value;
    if (batched == kBatch) flush();
  }
  flush();
}

// ---- DOS ----------------------------------------------------------------------------

namespace {
void WriteAll(int fd, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, text + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

void Pc::WriteStandardOutput(const char* text, size_t length) {
  if (options_.live) {
    WriteAll(1, text, length);
  } else {
    standard_output_.append(text, length);
  }
  for (Observer* o : observers_) o->OnStandardOutput(text, length);
}

void Pc::WriteStandardError(const char* text, size_t length) {
  if (options_.live) {
    WriteAll(2, text, length);
  } else {
    standard_error_.append(text, length);
  }
}

uint32_t Pc::TimeOfDayHundredths() {
  if (!options_.live) return options_.time_of_day_hundredths;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                               now.tv_nsec / 10000000);
}

}  // namespace hosted
