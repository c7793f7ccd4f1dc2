// YM3812 (OPL2) FM synthesis chip, emulated bit for bit.
//
// One object is one chip with the chip's own bus interface: an address latch, a data
// port, a status port, and one call per output frame (72 master clocks, 49,716 Hz at
// 3,579,545 Hz). The chip never reads a clock; the caller clocks it by calling
// GenerateSample, and the timers run in that sample time.
//
// All state is fixed-size; nothing is allocated after construction.
#pragma once

#include <stdint.h>

#include <array>

#include "platform/opl2_registers.h"

namespace hosted {

class Opl2 {
 public:
  static constexpr uint32_t kMasterClockHz = Opl2ClockHz;
  static constexpr uint32_t kMasterClocksPerSample = Opl2ClocksPerSample;
  static constexpr int kSlotCount = 18;
  static constexpr int kChannelCount = 9;

  // The state just after leaving /IC reset, with the parts that reset leaves alone
  // (LFO counter, vibrato position, phase accumulators, noise register) at the values
  // the reference vectors assume.
  Opl2();

  // /IC reset: clears every register, the envelopes, timers, tremolo and the EG counter;
  // keeps the LFO counter, vibrato position, phase accumulators and noise register.
  void Reset();

  void WriteAddress(uint8_t value);  // A0 = 0
  void WriteData(uint8_t value);     // A0 = 1
  // Bit 7 IRQ, bit 6 timer-1 flag, bit 5 timer-2 flag; bits 2-1 are undriven on the chip
  // and read as 1 through the ISA pull-ups of an AdLib-type card; the rest read 0.
  uint8_t ReadStatus() const;

  // Runs one chip frame and returns the value the YM3014 DAC puts out.
  int16_t GenerateSample();
  // That frame's 18-bit output sum, saturated to 16 bits (before the DAC format).
  int16_t LastLinearSample() const { return last_linear_; }

  // The chip's two ROMs, computed.
  static uint16_t LogSinRom(int index);  // 256 x 12 bits: attenuation of a sine quarter
  static uint16_t ExpRom(int index);     // 256 x 10 bits: fraction of 2^(i/256)
  // The YM3014's 10.3 floating-point format: 10 significant bits, truncated toward
  // minus infinity, decoded back to a 16-bit value.
  static int16_t DacValue(int32_t linear);

  struct Roms;  // the computed ROM tables, shared by all chips

 private:
  enum EgState : uint8_t { kAttack, kDecay, kSustain, kRelease };
  static constexpr uint8_t kEgBusy = 64;  // see Slot::eg_hold_rate

  // The operator registers of a slot.
  struct OperatorRegs {
    uint8_t am = 0;     // 20h bit 7
    uint8_t vib = 0;    // 20h bit 6
    uint8_t egt = 0;    // 20h bit 5
    uint8_t ksr = 0;    // 20h bit 4
    uint8_t mult2 = 1;  // 20h bits 3-0 through the multiplier table (x2)
    uint8_t ksl = 0;    // 40h bits 7-6
    uint8_t tl = 0;     // 40h bits 5-0
    uint8_t ar = 0;     // 60h bits 7-4
    uint8_t dr = 0;     // 60h bits 3-0
    uint8_t sl = 0;     // 80h bits 7-4, as a level >> 4 (15 -> 31)
    uint8_t rr = 0;     // 80h bits 3-0
    uint8_t ws = 0;     // E0h bits 1-0
  };

  struct Slot : OperatorRegs {  // the operator registers as this slot reads them now
    // Derived from the registers and the channel's F-number/block as this slot sees them.
    uint8_t ks = 0;                // key scaling of rate (0-15)
    uint16_t level_offset_eg = 0;  // 4*TL + KSL attenuation, EG units
    uint32_t increment = 0;        // phase increment without vibrato
    uint32_t phase_step = 0;       // the phase increment at this vibrato position
    bool key = false;              // KEY as the slot sees it: channel, CSM pulse, rhythm bit
    uint8_t am_select = 0;         // AM: 0 off, 1 shallow, 2 deep
    const uint16_t* wave = nullptr;  // the waveform's table
    uint8_t fb_shift = 9;          // op1: feedback = (out_1 + out_2) >> fb_shift
    int16_t modulation_mask = 0;   // -1: op1 has feedback, or op2 is modulated (FM)
    uint8_t mix_weight = 0;        // times the output goes into the sum (0-2)
    std::array<uint8_t, 4> eg_rate{};  // by EgState: 4 * rate_hi + rate_lo; 0 = the level holds
    // Envelope generator.
    EgState eg_state = kRelease;
    uint16_t eg_level = 511;  // 9 bits, EG units (0.1875 dB)
    bool muted = true;        // the EG says silent: left out of the mix
    // The rate of the state the envelope holds in: a frame in which this rate does not
    // step changes nothing in the envelope. kEgBusy (whose step is never 0) when the next
    // frame may change the state, the muting or the level without a step, and whenever
    // UpdateSlotDerived has run.
    uint8_t eg_hold_rate = kEgBusy;
    // Phase generator.
    uint32_t phase_acc = 0;   // 19 bits, top 10 used
    // Operator output history, 13-bit signed.
    int16_t out_1 = 0;  // this frame's, once computed
    int16_t out_2 = 0;  // the frame before
  };

  // The channel registers as a slot reads them.
  struct ChannelRegs {
    uint16_t fnum = 0;  // A0h + B0h bits 1-0: 10 bits
    uint8_t block = 0;  // B0h bits 4-2
    uint8_t key = 0;    // B0h bit 5
    uint8_t fb = 0;     // C0h bits 3-1
    uint8_t cnt = 0;    // C0h bit 0: 1 = additive
  };

  // A slot reads its registers 0, 1 or 2 frames after the bus wrote them (the timing
  // tables in the .cpp); these are the last three frames' values.
  struct RegisterFrame {
    std::array<OperatorRegs, kSlotCount> operators{};
    std::array<ChannelRegs, kChannelCount> channels{};
    uint8_t depth = 0;   // BDh bits 7-6: AM depth, VIB depth
    uint8_t rhythm = 0;  // BDh bits 5-0
    bool csm_key_on = false;  // the CSM pulse of a timer-1 load
  };

  // Register decode.
  void WriteRegister(uint8_t address, uint8_t value);
  void WriteTimerControl(uint8_t value);
  void WriteOperatorRegister(int group, int slot_index, uint8_t value);
  void WriteChannelRegister(int group, int channel_index, uint8_t value);
  void UpdateSlotDerived(int slot_index);
  void UpdateAllSlotsDerived();

  // Frame pipeline, one function a stage.
  void ClockGlobalCounter();
  void ClockTimers();
  void ClockLfos();
  // What every slot reads in a frame, made once before the slots.
  struct FrameInputs {
    std::array<uint8_t, 3> am_eg;  // AM attenuation by Slot::am_select
    uint32_t attenuation_mask;  // 0 with test bit 0
    bool phase_reset;           // test bit 2
    const uint8_t* eg_steps;       // envelope step by rate, this frame's EG clock
    const uint8_t* eg_steps_late;  // the same, the previous frame's
  };
  template <bool rhythm_mode, bool test_bits>
  int32_t ProcessSlots(int32_t mix);
  template <bool rhythm_mode, bool test_bits>
  void ProcessSlot(int slot_index, const FrameInputs& in, int32_t* mix, int32_t* next_mix);
  uint32_t EnvelopeStage(Slot& slot, bool key, bool key_on, const uint8_t* eg_steps,
                         uint32_t am_eg, uint32_t attenuation_mask);
  uint32_t PhaseStage(Slot& slot, bool reset);
  int16_t OperatorStage(uint32_t phase, uint32_t attenuation_eg, const uint16_t* wave) const;
  void ClockNoise();
  void ClockEgCounter();
  void AgeRegisterFrames();

  // Registers outside the slot and channel files.
  uint8_t address_ = 0;
  uint8_t test_ = 0;            // 01h
  uint8_t timer1_preset_ = 0;   // 02h
  uint8_t timer2_preset_ = 0;   // 03h
  uint8_t timer_control_ = 0;   // 04h bits 6-0 as last written without bit 7
  uint8_t csm_nts_ = 0;         // 08h bits 7-6

  std::array<Slot, kSlotCount> slots_{};
  const Roms* roms_;
  std::array<RegisterFrame, 3> register_frames_{};  // [0] as written, [1], [2] older
  uint8_t frames_to_age_ = 0;  // frames until [1] and [2] equal [0] again

  // Global counters.
  uint16_t lfo_counter_ = 0;      // 10-bit free-running counter
  uint8_t tremolo_position_ = 0;  // 0..209 around the triangle
  uint8_t tremolo_value_ = 0;     // 0..105..0, the triangle's value this frame
  uint8_t vibrato_position_ = 0;  // 3 bits
  uint16_t eg_counter_ = 0;       // T, 13 bits, advances every second frame
  struct EgClock {
    uint8_t z = 0;      // 1 + lowest set bit of T's low 13 bits, or 0 (latched)
    uint8_t t = 0;      // T mod 4 (latched)
    bool odd = false;   // this frame is odd
    uint8_t row = 0;    // the row of the step table for z, t and odd
  };
  EgClock eg_clock_{};       // this frame's
  EgClock eg_clock_last_{};  // the previous frame's (slots that see the counter late)
  uint32_t noise_ = 0;       // 23-bit LFSR
  uint32_t noise_frame_ = 0; // the LFSR as this frame began
  uint16_t p13_ = 0;         // slot 13's own phase, last captured (rhythm)
  uint16_t p17_ = 0;         // slot 17's own phase, last captured (rhythm)

  // Timers.
  uint8_t timer1_count_ = 0;
  uint8_t timer2_count_ = 0;
  bool timer1_running_ = false;  // start bit as sampled in the last frame
  bool timer2_running_ = false;
  bool timer1_flag_ = false;
  bool timer2_flag_ = false;
  bool timer1_tick_ = false;     // this frame's ticks, from the LFO counter's carries
  bool timer2_tick_ = false;
  bool csm_key_on_ = false;      // this frame's CSM key-on pulse for every slot
  bool csm_start_pulse_ = false; // the pulse of a start-bit load, raised in the next frame

  int32_t next_mix_ = 0;         // outputs already summed into the next frame
  int16_t last_linear_ = 0;
};

}  // namespace hosted
