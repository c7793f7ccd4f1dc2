// The sound device: SDL audio at the device's rate, fed from the PC's sound timeline.
//
// The device's callback is the clock of the sound: each time it asks for a buffer it
// runs the timeline (chip samples at 3,579,545 / 72 Hz, timer ticks at their exact
// places among them) as far as the resampler needs, and the resampler (libsoxr, which
// measured far cleaner than SDL's own: tones above the device's Nyquist frequency come
// back 135 dB down instead of 3 dB, and a 20 kHz tone comes out with its error 100 dB
// below it instead of 16 dB) turns the chip's exact rate into the device's. The callback takes
// no lock but the PC's sound lock (inside RunSoundTo) and never waits for the frame
// loop; the frame loop never waits for it.
//
// MORV_SOUND_LOG=FILE (opt-in, for the benchmark) writes the device's figures, the
// counts of short and late buffers and the latency at the end.
#include <SDL.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/monotonic_clock.h"
#include "platform/hosted/opl2/opl2_chip.h"

namespace hosted::live {

namespace {

constexpr double kChipRateHz = static_cast<double>(kChipClockHz) / kChipClocksPerSample;  // 49,715.9
constexpr int kDeviceRateHz = 48000;
// 512 frames at 48 kHz: 10.7 ms a buffer.
constexpr Uint16 kDeviceFrames = 512;
// The largest run of chip samples made at once, and of device frames asked for.
constexpr size_t kChipChunk = 4096;
constexpr size_t kMinChipRun = 256;
constexpr size_t kMaxDeviceFrames = 8192;
// The resampler's output waits here: room for the largest buffer and several runs more.
constexpr size_t kMonoFrames = kMaxDeviceFrames + 4 * kChipChunk;

class SdlSound final : public SoundOutput {
 public:
  explicit SdlSound(Pc& pc) : pc_(pc), chip_samples_(kChipChunk), mono_(kMonoFrames) {}

  bool Open() {
    SDL_AudioSpec want{};
    want.freq = kDeviceRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlSound::Callback;
    want.userdata = this;
    // Format and channels stay as asked (SDL converts if the device differs); the rate is
    // the device's own, and the resampler goes straight to it.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) return false;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(kChipRateHz, have_.freq, 1, &error, &io, &quality, nullptr);
    if (error || !resampler_) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      return false;
    }
    buffer_ns_ = static_cast<int64_t>(have_.samples) * 1000000000 / have_.freq;
    return true;
  }

  std::string Describe() const {
    return std::string(SDL_GetCurrentAudioDriver()) + ", " + std::to_string(have_.freq) + " Hz, " +
           std::to_string(have_.channels) + " channels, " + std::to_string(have_.samples) + "-frame buffers";
  }

  // Starts the callbacks and returns once the first two have run, so that the sound
  // timeline is moving (the player's probe times the chip's timer) when the program starts.
  void Start() {
    SDL_PauseAudioDevice(device_, 0);
    const int64_t give_up = MonotonicNanoseconds() + 500000000;
    while (callbacks_.load() < 2 && MonotonicNanoseconds() < give_up) SDL_Delay(1);
  }

  ~SdlSound() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // returns after the last callback
      WriteSoundLog();
    }
    if (resampler_) soxr_delete(resampler_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  static void SDLCALL Callback(void* self, Uint8* out, int bytes) {
    static_cast<SdlSound*>(self)->Fill(reinterpret_cast<int16_t*>(out), static_cast<size_t>(bytes) / sizeof(int16_t));
  }

  void Fill(int16_t* out, size_t values) {
    const int64_t now = MonotonicNanoseconds();
    if (last_callback_ns_ != 0) {
      const int64_t gap = now - last_callback_ns_;
      longest_gap_ns_ = std::max(longest_gap_ns_, gap);
      // Two buffers' time without a call: the device has most likely run dry.
      if (gap > 2 * buffer_ns_) ++late_;
    }
    last_callback_ns_ = now;

    const size_t channels = have_.channels;
    const size_t frames = std::min(values / channels, kMaxDeviceFrames);
    // Chip samples go through the resampler into `mono_` until it holds a whole buffer.
    // The resampler is always given room for far more than one run's output, as it
    // works in blocks and takes little input when it has little room; what the buffer
    // does not use waits there for the next call.
    for (int round = 0; round < 16 && mono_count_ < frames; ++round) {
      if (pending_ == 0) {
        const size_t count = std::clamp<size_t>(
            static_cast<size_t>(static_cast<double>(frames - mono_count_) * kChipRateHz / have_.freq) + 8,
            kMinChipRun, kChipChunk);
        pc_.sound().RunSoundTo(pc_.sound().samples() + count, chip_samples_.data());
        pending_at_ = 0;
        pending_ = count;
      }
      size_t taken = 0, given = 0;
      if (soxr_process(resampler_, chip_samples_.data() + pending_at_, pending_, &taken, mono_.data() + mono_count_,
                       mono_.size() - mono_count_, &given) != nullptr) {
        break;
      }
      pending_at_ += taken;
      pending_ -= taken;
      mono_count_ += given;
    }
    const size_t ready = std::min(frames, mono_count_);
    if (ready < frames) ++short_;
    for (size_t i = 0; i < ready; ++i) {
      for (size_t c = 0; c < channels; ++c) *out++ = mono_[i];
    }
    for (size_t i = ready * channels; i < values; ++i) *out++ = 0;
    std::copy(mono_.begin() + static_cast<std::ptrdiff_t>(ready),
              mono_.begin() + static_cast<std::ptrdiff_t>(mono_count_), mono_.begin());
    mono_count_ -= ready;
    // How far the chip's time now runs ahead of what is heard: a register write made now
    // sounds this much later (the device's buffer just filled included).
    const double ahead_ms = 1000.0 * (static_cast<double>(pending_) / kChipRateHz +
                                      (soxr_delay(resampler_) + static_cast<double>(mono_count_ + frames)) / have_.freq);
    ahead_ms_max_ = std::max(ahead_ms_max_, ahead_ms);
    ahead_ms_sum_ += ahead_ms;
    callbacks_.fetch_add(1, std::memory_order_release);
  }

  void WriteSoundLog() const {
    const char* path = std::getenv("MORV_SOUND_LOG");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f,
                 "driver %s\nrate_hz %d\nchannels %d\nbuffer_frames %d\nbuffer_ms %.2f\ncallbacks %llu\n"
                 "chip_samples %llu\nshort_buffers %llu\nlate_callbacks %llu\nlongest_gap_ms %.2f\n"
                 "latency_ms_mean %.2f\nlatency_ms_max %.2f\n",
                 SDL_GetCurrentAudioDriver(), have_.freq, have_.channels, have_.samples, buffer_ns_ / 1e6,
                 static_cast<unsigned long long>(callbacks_.load()),
                 static_cast<unsigned long long>(pc_.sound().samples()),
                 static_cast<unsigned long long>(short_), static_cast<unsigned long long>(late_),
                 longest_gap_ns_ / 1e6, callbacks_.load() ? ahead_ms_sum_ / static_cast<double>(callbacks_.load()) : 0.0,
                 ahead_ms_max_);
    std::fclose(f);
  }

  Pc& pc_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  soxr_t resampler_ = nullptr;
  int64_t buffer_ns_ = 0;
  std::vector<int16_t> chip_samples_;  // made by the chip, not yet all taken by the resampler
  size_t pending_at_ = 0, pending_ = 0;
  std::vector<int16_t> mono_;  // resampled, not yet given to the device (to every channel)
  size_t mono_count_ = 0;

  // Written by the callback only; read after the device is closed.
  std::atomic<uint64_t> callbacks_{0};
  uint64_t short_ = 0;  // buffers that could not be filled
  uint64_t late_ = 0;   // callbacks that came two buffers late or more
  int64_t last_callback_ns_ = 0;
  int64_t longest_gap_ns_ = 0;
  double ahead_ms_max_ = 0, ahead_ms_sum_ = 0;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundOutput(Pc& pc, std::string* report) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Unless drivers are asked for by name (SDL_AUDIODRIVER, in the user's order): the
  // sound servers of today's desktops first, then the sound card itself. (SDL's other
  // drivers print messages of their own.)
  const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  const std::string drivers = asked && *asked ? asked : "pipewire,pulseaudio,alsa";
  std::string why_not;
  // One driver at a time, so that each one's reason can be told. The choice overrides
  // the environment variable, which SDL would otherwise read again at every attempt.
  for (size_t at = 0; at <= drivers.size();) {
    const size_t comma = std::min(drivers.find(',', at), drivers.size());
    const std::string driver = drivers.substr(at, comma - at);
    at = comma + 1;
    if (driver.empty()) continue;
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why_not += "; " + driver + ": " + SDL_GetError();
      continue;
    }
    auto sound = std::make_unique<SdlSound>(pc);
    if (!sound->Open()) {  // the destructor quits the audio subsystem
      why_not += "; " + driver + ": " + SDL_GetError();
      continue;
    }
    // The drivers tried before it, and why they did not open.
    *report = sound->Describe() + (why_not.empty() ? std::string() : " (not opened: " + why_not.substr(2) + ")");
    pc.InsertSoundChip(std::make_unique<Opl2Chip>());
    sound->Start();
    return sound;
  }
  *report = "no sound device" + (why_not.empty() ? std::string(" (no driver named)") : " (" + why_not.substr(2) + ")");
  return nullptr;
}

}  // namespace hosted::live
