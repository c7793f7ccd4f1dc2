/*
 * Puts a sound chip behind two I/O ports and spreads writes over the samples by a bus clock that
 * each access moves on. Out passes a byte to the chip at once or queues it with the sample it
 * falls in; MakeSample delivers the bytes that are due before it asks the chip for a sample.
 */
#include "platform/hosted/devices/adlib_card.h"

#include <algorithm>

#include "platform/ports.h"

namespace hosted {

namespace {
// One access to the chip's ports on the ISA bus takes about 1.1 us: 4 of the chip's
// 3.58 MHz clocks. A register write with its delay reads (one address write, 6 reads,
// one data write, 35 reads) thus takes about 2.4 samples.
constexpr uint64_t kChipClocksPerAccess = 4;
constexpr uint64_t kBusClocksPerSample = static_cast<uint64_t>(kChipClocksPerSample);
constexpr uint16_t kAdlibPorts = 2;
}  // namespace

// Clearing the queue keeps bytes meant for the previous chip from reaching the new one, or a null
// one.
void AdlibCard::Insert(std::unique_ptr<SoundChip> chip, ChipBus bus, PortBus& ports) {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  chip_ = std::move(chip);
  bus_ = bus;
  pending_writes_.clear();
  ports.Map(PortAdlibBase, kAdlibPorts, chip_ ? this : nullptr);
}

void AdlibCard::Access() {
  // After a pause the clock jumps forward to the current sample, so idle time is not saved up; in
  // a burst it runs ahead, 42 accesses adding 168 clocks.
  bus_clock_ = std::max(bus_clock_, sound_.samples * kBusClocksPerSample) + kChipClocksPerAccess;
}

void AdlibCard::Land(bool data, uint8_t value) {
  if (data) {
    chip_->WriteData(value);
  } else {
    chip_->WriteAddress(value);
  }
  writes_heard_by_ = sound_.samples + 1;
  for (Observer* o : observers_) o->OnChipWrite(sound_.samples, data, value);
}

uint8_t AdlibCard::In(uint16_t port) {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  if (!chip_ || port != PortAdlibBase) return 0xFF;
  Access();
  return chip_->ReadStatus();
}

void AdlibCard::Out(uint16_t port, uint8_t value) {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  if (!chip_) return;
  const bool data = port != PortAdlibBase;
  // Read before Access adds this write's own cost.
  const uint64_t lands = std::max(bus_clock_ / kBusClocksPerSample, sound_.samples);
  Access();
  // The queue must be empty as well, or a write due now would overtake earlier ones.
  if (bus_ == ChipBus::kInstant || (lands <= sound_.samples && pending_writes_.empty())) {
    Land(data, value);
  } else {
    pending_writes_.push_back({lands, data, value});
  }
}

int16_t AdlibCard::MakeSample() {
  while (!pending_writes_.empty() && pending_writes_.front().sample <= sound_.samples) {
    const PendingWrite w = pending_writes_.front();
    pending_writes_.pop_front();
    Land(w.data, w.value);
  }
  return chip_ ? chip_->NextSample() : 0;
}

uint64_t AdlibCard::WritesHeardBy() const {
  // Writes queue in time order, so the last one decides; one due at sample 100 gives 101.
  return pending_writes_.empty() ? writes_heard_by_ : pending_writes_.back().sample + 1;
}

}  // namespace hosted
