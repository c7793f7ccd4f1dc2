// YM3812 (OPL2) FM synthesis chip, emulated bit for bit.
//
// One object is one chip with the chip's own bus interface: an address latch, a data
// port, a status port, and one call per output frame (72 master clocks, 49,716 Hz at
// 3,579,545 Hz). The chip never reads a clock; the caller clocks it by calling
// GenerateSample, and the timers run in that sample time. Register writes are meant to
// come at the pace the chip takes them, two frames apart or more (as on an ISA bus, where
// a program waits after each write); faster ones each reach the slots by their own
// timing, which the chip could not be driven to.
//
// All state is fixed-size; nothing is allocated after construction.
#pragma once

#include <stddef.h>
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
  //
  // A quiet chip (every slot silent in release with its key off, the timers idle, no
  // test bits, nothing written) makes its frames without working through them, and
  // brings its counters, phases and outputs up to date when something happens; its
  // samples are the same either way. `skip_quiet_frames` false works every frame through
  // (for comparing the two).
  explicit Opl2(bool skip_quiet_frames = true);

  // /IC reset: clears every register, the envelopes, timers, tremolo and the EG counter;
  // keeps the LFO counter, vibrato position, phase accumulators and noise register.
  void Reset();

  void WriteAddress(uint8_t value);  // A0 = 0
  void WriteData(uint8_t value);     // A0 = 1
  // Bit 7 IRQ, bit 6 timer-1 flag, bit 5 timer-2 flag; bits 2-1 are undriven on the chip
  // and read as 1 through the ISA pull-ups of an AdLib-type card; the rest read 0.
  uint8_t ReadStatus() const;

  // Runs one chip frame and returns the value the YM3014 DAC puts out.
  int16_t GenerateSample() {
    if (quiet_frames_ < quiet_limit_) {
      ++quiet_frames_;
      last_linear_ = 0;
      return 0;
    }
    return GenerateFrame();
  }
  // Runs `count` frames: what the DAC puts out into `dac`, the sums before the DAC format
  // into `linear` (when given).
  void GenerateSamples(int16_t* dac, int16_t* linear, size_t count);
  // That frame's 18-bit output sum, saturated to 16 bits (before the DAC format).
  int16_t LastLinearSample() const { return last_linear_; }
  // How many frames so far were made quietly (see the constructor).
  uint64_t QuietFramesMade() const { return quiet_frames_done_ + quiet_frames_; }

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

  // A slot's registers as the slot reads them now, each the byte the bus wrote: its own
  // operator registers and its channel's (each slot takes its channel's registers at its
  // own time in the frame, and C0h's FB and CNT at different times, so each has its copy).
  // The accessors decode a field where it is used.
  struct SlotRegs {
    uint8_t reg20 = 0;     // AM, VIB, EGT, KSR, MULT
    uint8_t reg40 = 0;     // KSL, TL
    uint8_t reg60 = 0;     // AR, DR
    uint8_t reg80 = 0;     // SL, RR
    uint8_t regE0 = 0;     // WS (written only while WSE is on)
    uint8_t regA0 = 0;     // F-number bits 7-0
    uint8_t regB0 = 0;     // KEY, BLOCK, F-number bits 9-8
    uint8_t regC0_fb = 0;  // C0h as FB reads it
    uint8_t regC0_cnt = 0; // C0h as CNT reads it

    bool am() const { return reg20 & 0x80; }
    bool vib() const { return reg20 & 0x40; }
    bool egt() const { return reg20 & 0x20; }
    bool ksr() const { return reg20 & 0x10; }
    uint8_t mult() const { return reg20 & 0x0F; }
    uint8_t ksl() const { return reg40 >> 6; }
    uint8_t tl() const { return reg40 & 0x3F; }
    uint8_t ar() const { return reg60 >> 4; }
    uint8_t dr() const { return reg60 & 0x0F; }
    // SL as a level >> 4: 15 means 31 (93 dB).
    uint8_t sl() const { return (reg80 >> 4) == 15 ? 31 : reg80 >> 4; }
    uint8_t rr() const { return reg80 & 0x0F; }
    uint8_t ws() const { return regE0 & 0x03; }
    uint16_t fnum() const { return static_cast<uint16_t>(((regB0 & 0x03) << 8) | regA0); }
    uint8_t block() const { return (regB0 >> 2) & 0x07; }
    bool channel_key() const { return regB0 & 0x20; }
    uint8_t fb() const { return (regC0_fb >> 1) & 0x07; }
    bool cnt() const { return regC0_cnt & 0x01; }  // 1 = additive
  };

  struct Slot : SlotRegs {
    // Derived from the registers and the chip-wide state as this slot sees them.
    uint8_t ks = 0;                // key scaling of rate (0-15)
    uint16_t level_offset_eg = 0;  // 4*TL + KSL attenuation, EG units
    uint32_t phase_step = 0;       // the phase increment at this vibrato position, << 13
    bool key = false;              // KEY as the slot sees it: channel, CSM pulse, rhythm bit
    uint8_t am_select = 0;         // AM: 0 off, 1 shallow, 2 deep
    const uint16_t* wave = nullptr;  // the waveform's table
    uint8_t fb_shift = 9;          // op1 with FB: feedback = (sum of out) >> fb_shift
    uint8_t mix_weight = 0;        // times the output goes into the sum (0-2)
    int16_t mix_mask = 0;          // -1 while the output goes into the sum: weighted, not muted
    // 8 x the EG's output: the level, 4*TL and KSL, held at 511, and the tremolo.
    uint16_t attenuation8 = 8 * 511;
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
    // The 19-bit accumulator in bits 31-13, so that it wraps as the chip's does; the
    // operator uses its top 10 bits.
    uint32_t phase_acc = 0;
    // Operator output history, 13-bit signed, kept by op1 only (nothing reads op2's):
    // out[out_index_] this frame's once computed (until then the frame before's), the
    // other the one before that.
    std::array<int16_t, 2> out{};
  };

  // A register write on its way to one slot, which reads it a frame or two after the bus
  // wrote it (the schedule in the .cpp says when).
  // (Named after the registers of platform/opl2_registers.h; C0h-C8h is two fields, FB
  // and CNT, which reach a channel's slots at different times.)
  enum Field : uint8_t {
    kOperatorFlags, kOperatorLevel, kAttackDecay, kSustainRelease, kWaveform,
    kFrequencyLow, kKeyBlock, kFeedback, kConnection,
  };
  struct PendingWrite {
    uint8_t slot;
    Field field;
    uint8_t value;  // the register as written
  };
  // The writes that reach their slots at the start of one frame, in the order written.
  // (At the chip's pace a frame has at most a few; faster writes that overflow it reach
  // their slots early.)
  struct PendingFrame {
    uint16_t count = 0;
    std::array<PendingWrite, 256> writes{};
  };

  // Register decode.
  void WriteRegister(uint8_t address, uint8_t value);
  // A write to one slot's view of a register, which the slot reads `frames` frames from now.
  void SendToSlot(int slot_index, Field field, uint8_t value, int frames);
  void ApplyToSlot(const PendingWrite& write);
  void ApplyPendingWrites();
  void UpdateSlotDerived(int slot_index);
  void UpdatePhaseStep(int slot_index);
  uint8_t SlotBits(int slot_index) const;
  void UpdateAllSlotsDerived();

  // Frame pipeline, one function a stage.
  int16_t GenerateFrame();
  void ClockGlobalCounter();
  void ClockTimers();
  void ClockLfos();
  // What every slot reads in a frame, made once before the slots.
  struct FrameInputs {
    // By the slot's delay for slot_bits_:
    std::array<uint32_t, 2> attenuation_mask;  // 0 with test bit 0
    std::array<bool, 2> phase_reset;           // test bit 2
    const uint8_t* eg_steps;       // envelope step by rate, this frame's EG clock
    uint32_t out_index;            // out_index_
  };
  template <bool rhythm_mode, bool test_bits>
  int32_t ProcessSlots(int32_t mix);
  template <bool rhythm_mode, bool test_bits>
  void ProcessSlot(int slot_index, const FrameInputs& in, int32_t* mix, int32_t* next_mix);
  void EnvelopeStage(int slot_index, Slot& slot, bool key, bool key_on, const uint8_t* eg_steps);
  void StepTremolo(bool step_low, bool step_high);
  void EnterQuietFrames();
  void CatchUpQuietFrames();
  void AdvanceEgCounter(uint32_t frames);
  void UpdateEgOutputs(Slot& slot) const;
  uint32_t PhaseStage(Slot& slot, bool reset);
  int16_t OperatorStage(uint32_t phase, uint32_t attenuation8, const uint16_t* wave) const;
  void ClockNoise();
  void SettleNoise();
  void ClockEgCounter();

  // Registers outside the slot and channel files.
  uint8_t address_ = 0;
  uint8_t test_ = 0;            // 01h
  uint8_t test_before_ = 0;     // 01h as the last frame left it

  uint8_t rhythm_ = 0;          // BDh bits 5-0 as written
  // The directly decoded bits that each slot reads at its own place in the frame (BDh's
  // depths as bits 7-6, 08h's NTS as bit 5, 01h's bits 2 and 0 in place): as written
  // [0], and as a frame before [1].
  std::array<uint8_t, 2> slot_bits_{};

  std::array<Slot, kSlotCount> slots_{};
  const Roms* roms_;
  std::array<PendingFrame, 3> pending_{};  // by frame, in turn
  uint8_t pending_now_ = 0;  // the writes for the next frame GenerateSample makes
  // Writes waiting in pending_; while there are none, which frame is which does not matter.
  uint16_t pending_total_ = 0;

  // Global counters.
  uint16_t lfo_counter_ = 0;      // 10-bit free-running counter
  uint8_t tremolo_value_ = 0;     // 7 bits: 0..105..0 in a normal count, this frame's value
  bool tremolo_falling_ = false;  // counting down
  uint8_t vibrato_position_ = 0;  // 3 bits
  // T, 18 bits, advances every second frame. The carry out of its top bit is added at the
  // next advance: after each wrap to 0 it goes on at 2, so it repeats every 2^18 - 1 counts.
  uint32_t eg_counter_ = 0;
  uint32_t eg_carry_ = 0;         // 1 from a wrap to 0 until the next advance
  struct EgClock {
    uint8_t z = 0;      // 1 + lowest set bit of T's low 13 bits, or 0 (latched)
    uint8_t t = 0;      // T mod 4 (latched)
    bool odd = false;   // this frame is odd
    uint8_t row = 0;    // the row of the step table for z, t and odd
  };
  EgClock eg_clock_{};       // this frame's
  uint32_t noise_ = 0;       // 23-bit LFSR
  uint32_t noise_frame_ = 0; // the LFSR as this frame began
  // Frames whose shifts of the LFSR are still to be made: only rhythm mode reads it, and
  // test bit 7 shifts ones into it, so in other frames it is left alone and brought up to
  // date (SettleNoise) when it is next needed.
  uint64_t noise_frames_owed_ = 0;
  uint16_t p13_ = 0;         // slot 13's own phase, last captured (rhythm)
  uint16_t p17_ = 0;         // slot 17's own phase, last captured (rhythm)

  // The two timers and the status flags (02h-04h, 08h bit 7), a unit of their own.
  class Timers {
   public:
    void WritePreset1(uint8_t value) { Wake(); preset1_ = value; }  // 02h
    void WritePreset2(uint8_t value) { Wake(); preset2_ = value; }  // 03h
    void WriteControl(uint8_t value);                               // 04h
    void WriteCsm(bool csm) { Wake(); csm_ = csm; }                 // 08h bit 7
    // The test register written (its bit 1 makes the timers tick every frame).
    void WriteTest() { Wake(); }
    // Whether this frame (the LFO counter as it reads in it) needs Clock: none when no
    // timer runs or starts and nothing waits for the flags or CSM, and none in the frames
    // without a tick while they run as they are set, until the next write to them.
    bool NeedClock(uint16_t lfo_counter) const { return !idle_ && !(steady_ && (lfo_counter & 0x03) != 0); }
    bool Idle() const { return idle_; }
    // The frame's events; `fast_before` and `fast_after` are test bit 1 before and after
    // the frame's bus write.
    void Clock(uint16_t lfo_counter, bool fast_before, bool fast_after);
    // This frame's CSM key-on pulse, seen by every slot at once.
    bool csm_pulse() const { return csm_pulse_; }
    bool flag1() const { return timer1_.flag; }
    bool flag2() const { return timer2_.flag; }

   private:
    struct Regs {
      uint8_t preset1 = 0;
      uint8_t preset2 = 0;
      uint8_t control = 0;  // 04h bits 6-0
      bool csm = false;     // 08h bit 7
    };
    struct Timer {
      uint8_t count = 0;
      bool running = false;  // the start bit as the timer last took it in
      bool flag = false;
      // One tick (`test_tick`: one of test bit 1's); true on overflow, which reloads the
      // preset and raises the flag unless masked.
      bool Tick(uint8_t preset, bool masked, bool test_tick);
      // Takes in the start bit; true when it comes on, which loads the preset.
      bool TakeStart(bool start, uint8_t preset);
    };
    void Wake() { idle_ = steady_ = false; }

    uint8_t preset1_ = 0;       // 02h
    uint8_t preset2_ = 0;       // 03h
    uint8_t control_ = 0;       // 04h bits 6-0 as last written without bit 7
    bool csm_ = false;          // 08h bit 7
    Regs before_{};             // the registers as the last frame left them
    bool irq_reset_written_ = false;  // 04h bit 7 written in this frame
    Timer timer1_{};
    Timer timer2_{};
    bool csm_pulse_ = false;
    bool idle_ = false;
    bool steady_ = false;
  };
  Timers timers_{};

  int32_t next_mix_ = 0;         // outputs already summed into the next frame

  // Quiet frames (see the constructor). A slot rests while it is silent in release with
  // its key off and nothing has changed it since its envelope last ran.
  bool skip_quiet_frames_ = true;
  uint32_t resting_ = 0;         // by slot
  uint32_t quiet_frames_ = 0;    // made without working them through, not yet caught up
  uint32_t quiet_limit_ = 0;     // how many may be made so (before the vibrato's next step)
  uint64_t quiet_frames_done_ = 0;  // caught up
  uint8_t out_index_ = 0;        // where this frame's outputs go in Slot::out
  uint8_t rhythm_history_index_ = 0;  // where HH's and TOM's last op1 outputs went
  int16_t last_linear_ = 0;
};

}  // namespace hosted
