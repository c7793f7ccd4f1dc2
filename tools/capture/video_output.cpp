#include "tools/capture/video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hosted/front/picture_layout.h"
#include "tools/output/output_file.h"

namespace capture {

namespace {

constexpr int kScaleX = 5, kScaleY = 6;  // 1600 x 1200: each pixel 5 x 6, exactly 4:3
constexpr int kVideoWidth = 320 * kScaleX, kVideoHeight = 200 * kScaleY;
// One frame a refresh: 800 x 449 dots of the 25.175 MHz dot clock.
constexpr AVRational kRefresh{static_cast<int>(hosted::kDotsPerRefresh), static_cast<int>(hosted::kDotClockHz)};
constexpr int kAudioRateHz = 48000;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A queue of at most `capacity` items from one thread to another: the giver waits while
// it is full, the taker while it is empty. Once closed, nothing more is given, and the
// taker gets what is left, then nothing.
template <typename T>
class Handoff {
 public:
  explicit Handoff(size_t capacity) : capacity_(capacity) {}

  // False once closed: the item is dropped.
  bool Give(T item) {
    std::unique_lock<std::mutex> hold(lock_);
    room_.wait(hold, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  std::optional<T> Take() {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    room_.notify_all();
    ready_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable room_, ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// From the program's thread to a converter: the sound since the last job, then a
// picture to show from the next refresh on, the last picture again, or the end.
struct SourceJob {
  enum Kind { kPicture, kRepeat, kEnd } kind = kRepeat;
  std::vector<int16_t> samples;
  std::array<uint8_t, 320 * 200> pixels;
  std::array<uint32_t, 256> colours;  // the DAC's, as 0xAARRGGBB
};

// From a converter to the encoder: the same, the picture as a frame.
struct EncoderJob {
  SourceJob::Kind kind = SourceJob::kRepeat;
  std::vector<int16_t> samples;
  FramePtr frame;  // the picture's
};

// Converters, each a whole frame at a time, and how many jobs wait before and after
// each: enough that no thread waits on another's moment-to-moment pace, and little
// memory (a picture is 65 KB, a frame 2.9 MB).
constexpr size_t kConverters = 2;
constexpr size_t kSourceJobsWaiting = 4, kFramesWaiting = 2;

// One converter: 320 x 200 indices and the DAC (a PAL8 picture) to a YUV frame of
// 1600 x 1200, on a thread of its own.
struct Converter {
  SwsContext* to_yuv = nullptr;
  Handoff<SourceJob> jobs{kSourceJobsWaiting};
  Handoff<EncoderJob> done{kFramesWaiting};
  std::thread thread;

  ~Converter() { sws_freeContext(to_yuv); }

  // False when the conversion cannot be made.
  bool Start() {
    to_yuv = sws_alloc_context();
    if (!to_yuv) return false;
    av_opt_set_int(to_yuv, "srcw", 320, 0);
    av_opt_set_int(to_yuv, "srch", 200, 0);
    av_opt_set_int(to_yuv, "src_format", AV_PIX_FMT_PAL8, 0);
    av_opt_set_int(to_yuv, "dstw", kVideoWidth, 0);
    av_opt_set_int(to_yuv, "dsth", kVideoHeight, 0);
    av_opt_set_int(to_yuv, "dst_format", AV_PIX_FMT_YUV420P, 0);
    // Each pixel repeated, 5 x 6, by taking the nearest: sharp, and a fraction of the
    // work of filtering a picture that is already scaled.
    av_opt_set_int(to_yuv, "sws_flags", SWS_POINT, 0);
    if (sws_init_context(to_yuv, nullptr, nullptr) < 0) return false;
    // BT.709, limited range, as the stream says.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(to_yuv, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    return true;
  }

  void Close() {
    jobs.Close();
    done.Close();
  }

  // The picture as a new frame: each pixel 5 x 6, then YUV.
  FramePtr Convert(const SourceJob& picture, std::string* why) {
    FramePtr frame(av_frame_alloc());
    FramePtr source(av_frame_alloc());
    if (!frame || !source) {
      *why = "no memory for a frame";
      return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kVideoWidth;
    frame->height = kVideoHeight;
    int code = av_frame_get_buffer(frame.get(), 0);
    if (code >= 0) {
      source->format = AV_PIX_FMT_PAL8;
      source->width = 320;
      source->height = 200;
      // (read, never written)
      source->data[0] = const_cast<uint8_t*>(picture.pixels.data());
      source->linesize[0] = 320;
      source->data[1] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(picture.colours.data()));
      source->linesize[1] = 256 * 4;
      code = sws_scale_frame(to_yuv, frame.get(), source.get());
    }
    if (code < 0) {
      *why = "the picture could not be converted: " + AvError(code);
      return nullptr;
    }
    return frame;
  }

  // Converts what it is given until it is closed; false, with the reason, when a
  // conversion fails.
  bool Run(std::string* why) {
    while (std::optional<SourceJob> job = jobs.Take()) {
      EncoderJob next;
      next.kind = job->kind;
      next.samples = std::move(job->samples);
      if (job->kind == SourceJob::kPicture) {
        next.frame = Convert(*job, why);
        if (!next.frame) return false;
      }
      if (!done.Give(std::move(next))) break;
    }
    return true;
  }
};

}  // namespace

bool IsVideoName(const std::string& path) {
  return EndsWith(path, ".mp4") || EndsWith(path, ".webm") || EndsWith(path, ".mkv") || EndsWith(path, ".mov");
}

// The work is shared by threads: the program's thread deals each picture (as the DAC
// and the 320 x 200 indices) and the sound in turn to the converters, which make the
// YUV frames side by side, and the encoder's thread takes them back in the same turn
// and feeds both encoders (which have threads of their own: frame threads for H.264,
// row and tile threads for VP9) and writes the file. Only a few pictures and frames
// wait between them, so the memory is the encoders' own.
struct VideoWriter::State {
  std::string path;
  tools::OutputFile out;  // the file, under its temporary name until the end
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool header_written = false;

  // The program's thread.
  int64_t next_refresh = 0;      // the refresh whose frame is dealt next
  bool shown_a_picture = false;  // before the first, the display is black
  std::vector<int16_t> samples;  // the sound not yet dealt

  std::array<Converter, kConverters> converters;

  // The encoder's thread.
  int64_t frames_encoded = 0;
  int64_t audio_samples = 0;  // resampled samples encoded so far
  FramePtr last_frame;        // the last picture's frame, for refreshes without one
  std::thread encoder;

  std::mutex failure_lock;
  std::string failure;  // the first thing that went wrong, on any thread
  std::atomic<bool> failed{false};

  ~State() {
    Stop();
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&sound);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // A negative code adds FFmpeg's own text; 0 leaves the reason at path and what. The constant
  // false lets callers return the call itself.
  bool Fail(const std::string& what, int code, std::string* why) const {
    *why = path + ": " + what + (code < 0 ? ": " + AvError(code) : "");
    return false;
  }

  // A failure on a worker thread: kept (the first one, which names the file), and every
  // thread stops taking.
  void Failed(const std::string& why) {
    {
      std::lock_guard<std::mutex> hold(failure_lock);
      if (failure.empty()) failure = why;
    }
    failed.store(true);
    for (Converter& c : converters) c.Close();
  }

  bool Failure(std::string* why) {
    std::lock_guard<std::mutex> hold(failure_lock);
    *why = failure;
    return false;
  }

  // Ends every thread once it has done what it was given.
  void Stop() {
    for (Converter& c : converters) c.jobs.Close();
    for (Converter& c : converters) {
      if (c.thread.joinable()) c.thread.join();
    }
    for (Converter& c : converters) c.done.Close();
    if (encoder.joinable()) encoder.join();
  }

  void StartThreads() {
    for (Converter& c : converters) {
      c.thread = std::thread([this, &c] {
        std::string why;
        if (!c.Run(&why)) Failed(path + ": " + why);
      });
    }
    encoder = std::thread([this] { RunEncoder(); });
  }

  // Starts an encoder and gives it a stream in the file; nullptr, with the reason, when
  // it does not start.
  AVStream* StartEncoder(AVCodecContext* codec, const AVCodec* encoder_codec, const char* what, std::string* why) {
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = avcodec_open2(codec, encoder_codec, nullptr);
    AVStream* stream = code < 0 ? nullptr : avformat_new_stream(format, nullptr);
    if (!stream) {
      Fail(std::string("the ") + what + " encoder did not start", code, why);
      return nullptr;
    }
    stream->time_base = codec->time_base;
    avcodec_parameters_from_context(stream->codecpar, codec);
    return stream;
  }

  // ---- the program's thread ------------------------------------------------------------

  // Deals the job, with the sound so far, to the converter whose turn it is.
  bool Deal(SourceJob&& job, std::string* why) {
    const bool end = job.kind == SourceJob::kEnd;
    job.samples.swap(samples);
    Converter& next = converters[static_cast<size_t>(next_refresh) % kConverters];
    if (!next.jobs.Give(std::move(job)) || failed.load()) return Failure(why);
    if (!end) ++next_refresh;
    return true;
  }

  // ---- the encoder's thread -------------------------------------------------------------

  // Everything the encoder has ready goes into the file.
  bool Drain(AVCodecContext* codec, AVStream* stream, std::string* why) {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      // Neither is a failure: the encoder wants more input, or has given its last packet after the
      // null frame that Close sends.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Fail("encoding failed", got, why);
      // Writing the header may give the stream a time base of its own, so times counted in the
      // codec's units are converted.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves packet empty for the next round; it also holds
      // packets back as needed to put the two streams in time order.
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return Fail("writing failed", written, why);
    }
  }

  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* why) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) return Fail("encoding failed", sent, why);
    return Drain(codec, stream, why);
  }

  // Whole encoder frames of sound from the queue; with `all`, the rest too, padded.
  bool EncodeSound(bool all, std::string* why) {
    const int frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait; with
    // all, a third frame takes them and 572 of silence.
    while (av_audio_fifo_size(fifo) >= frame_size || (all && av_audio_fifo_size(fifo) > 0)) {
      const int writable = av_frame_make_writable(sound);
      if (writable < 0) return Fail("no memory for a frame", writable, why);
      const int n = av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), frame_size);
      if (n < frame_size) av_samples_set_silence(sound->data, n, frame_size - n, 1, audio->sample_fmt);
      sound->nb_samples = frame_size;
      sound->pts = audio_samples;
      audio_samples += frame_size;
      if (!Encode(audio, audio_stream, sound, why)) return false;
    }
    return true;
  }

  // Resampled sound into the queue: chip samples, or (none) what the resampler holds.
  bool Resample(const int16_t* chip_samples, int count, std::string* why) {
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return true;
    std::vector<uint8_t*> planes(1);
    if (av_samples_alloc(planes.data(), nullptr, 1, room, audio->sample_fmt, 0) < 0) {
      return Fail("no memory for sound", 0, why);
    }
    const auto* in = reinterpret_cast<const uint8_t*>(chip_samples);
    const int made = swr_convert(resampler, planes.data(), room, chip_samples ? &in : nullptr, count);
    int queued = 0;
    if (made > 0) queued = av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), made);
    av_freep(&planes[0]);
    if (made < 0) return Fail("resampling failed", made, why);
    if (queued < made) return Fail("no memory for sound", 0, why);
    return EncodeSound(false, why);
  }

  // The sound to the end of the last picture, both encoders emptied, the file finished.
  bool Finish(std::string* why) {
    if (!Resample(nullptr, 0, why)) return false;
    const int64_t end = av_rescale_q(frames_encoded, video->time_base, {1, kAudioRateHz});
    const int64_t missing = end - audio_samples - av_audio_fifo_size(fifo);
    if (missing > 0) {
      std::vector<uint8_t*> planes(1);
      if (av_samples_alloc(planes.data(), nullptr, 1, static_cast<int>(missing), audio->sample_fmt, 0) < 0) {
        return Fail("no memory for sound", 0, why);
      }
      av_samples_set_silence(planes.data(), 0, static_cast<int>(missing), 1, audio->sample_fmt);
      av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), static_cast<int>(missing));
      av_freep(&planes[0]);
    }
    if (!EncodeSound(true, why) || !Encode(audio, audio_stream, nullptr, why) ||
        !Encode(video, video_stream, nullptr, why)) {
      return false;
    }
    int code = av_write_trailer(format);
    if (code < 0) return Fail("writing failed", code, why);
    code = avio_closep(&format->pb);
    if (code < 0) return Fail("writing failed", code, why);
    return true;
  }

  void RunEncoder() {
    std::string why;
    for (size_t turn = 0;; ++turn) {
      std::optional<EncoderJob> job = converters[turn % kConverters].done.Take();
      if (!job) return;  // stopped after a failure
      if (!job->samples.empty() && !Resample(job->samples.data(), static_cast<int>(job->samples.size()), &why)) {
        return Failed(why);
      }
      if (job->kind == SourceJob::kEnd) {
        if (!Finish(&why)) Failed(why);
        return;
      }
      if (job->kind == SourceJob::kPicture) last_frame = std::move(job->frame);
      FramePtr frame(av_frame_clone(last_frame.get()));
      if (!frame) return Failed(path + ": no memory for a frame");
      frame->pts = frames_encoded++;
      if (!Encode(video, video_stream, frame.get(), &why)) return Failed(why);
    }
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::is_open() const { return state_ != nullptr; }

bool VideoWriter::Open(const std::string& path, std::string* why) {
  // FFmpeg's own messages only when something goes wrong.
  av_log_set_level(AV_LOG_ERROR);
  auto s = std::make_unique<State>();
  s->path = path;
  const bool webm = EndsWith(path, ".webm");
  if (!IsVideoName(path)) {
    *why = path + ": the name must end in .mp4 or .webm (or .mkv, .mov), which says the video's format";
    return false;
  }
  int code = avformat_alloc_output_context2(&s->format, nullptr, nullptr, path.c_str());
  if (code < 0 || !s->format) return s->Fail("no such video format", code, why);

  // The picture.
  const AVCodec* video_codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
  if (!video_codec) return s->Fail(std::string("FFmpeg has no ") + (webm ? "VP9" : "H.264") + " encoder here", 0, why);
  s->video = avcodec_alloc_context3(video_codec);
  s->video->width = kVideoWidth;
  s->video->height = kVideoHeight;
  s->video->pix_fmt = AV_PIX_FMT_YUV420P;
  s->video->time_base = kRefresh;
  av_reduce(&s->video->time_base.num, &s->video->time_base.den, kRefresh.num, kRefresh.den, INT32_MAX);
  s->video->framerate = av_inv_q(s->video->time_base);
  s->video->color_primaries = AVCOL_PRI_BT709;
  s->video->color_trc = AVCOL_TRC_BT709;
  s->video->colorspace = AVCOL_SPC_BT709;
  s->video->color_range = AVCOL_RANGE_MPEG;
  s->video->gop_size = 140;   // a key frame every two seconds or so
  s->video->thread_count = 0;  // as many as the machine has
  if (webm) {
    av_opt_set(s->video->priv_data, "crf", "30", 0);
    av_opt_set(s->video->priv_data, "row-mt", "1", 0);
    av_opt_set(s->video->priv_data, "deadline", "good", 0);
    av_opt_set(s->video->priv_data, "cpu-used", "4", 0);
    s->video->bit_rate = 0;  // quality alone
  } else {
    av_opt_set(s->video->priv_data, "crf", "20", 0);
    av_opt_set(s->video->priv_data, "preset", "medium", 0);
  }
  s->video_stream = s->StartEncoder(s->video, video_codec, "video", why);
  if (!s->video_stream) return false;
  s->video_stream->avg_frame_rate = s->video->framerate;
  s->video_stream->r_frame_rate = s->video->framerate;

  // The sound.
  const AVCodec* audio_codec = avcodec_find_encoder_by_name(webm ? "libopus" : "aac");
  if (!audio_codec) return s->Fail(std::string("FFmpeg has no ") + (webm ? "Opus" : "AAC") + " encoder here", 0, why);
  s->audio = avcodec_alloc_context3(audio_codec);
  s->audio->sample_rate = kAudioRateHz;
  av_channel_layout_default(&s->audio->ch_layout, 1);
  s->audio->sample_fmt = audio_codec->sample_fmts ? audio_codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  s->audio->bit_rate = 128000;
  s->audio->time_base = {1, kAudioRateHz};
  s->audio_stream = s->StartEncoder(s->audio, audio_codec, "sound", why);
  if (!s->audio_stream) return false;

  // The chip's rate is 3,579,545 / 72 Hz: given as 3,579,545 against 48,000 x 72, the
  // resampler's ratio is exact, and the sound keeps time with the pictures.
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  code = swr_alloc_set_opts2(&s->resampler, &mono, s->audio->sample_fmt,
                             static_cast<int>(kAudioRateHz * hosted::kChipClocksPerSample), &mono, AV_SAMPLE_FMT_S16,
                             static_cast<int>(hosted::kChipClockHz), 0, nullptr);
  if (code < 0 || swr_init(s->resampler) < 0) return s->Fail("the resampler did not start", code, why);
  s->fifo = av_audio_fifo_alloc(s->audio->sample_fmt, 1, 4096);

  for (Converter& c : s->converters) {
    if (!c.Start()) return s->Fail("the conversion to YUV did not start", 0, why);
  }
  s->sound = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->fifo || !s->sound || !s->packet) return s->Fail("no memory", 0, why);
  s->sound->format = s->audio->sample_fmt;
  s->sound->sample_rate = kAudioRateHz;
  av_channel_layout_copy(&s->sound->ch_layout, &s->audio->ch_layout);
  s->sound->nb_samples = s->audio->frame_size > 0 ? s->audio->frame_size : 1024;
  if (av_frame_get_buffer(s->sound, 0) < 0) return s->Fail("no memory", 0, why);

  // Written under a temporary name; the muxer opens it again by that name to move the
  // MP4 index to the front.
  if (!s->out.Open(path, why)) return false;
  const std::string url = "file:" + s->out.writing_path();
  av_freep(&s->format->url);
  s->format->url = av_strdup(url.c_str());
  if (!s->format->url) return s->Fail("no memory", 0, why);
  code = avio_open(&s->format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) return s->Fail("cannot be created", code, why);
  AVDictionary* options = nullptr;
  // MP4: the index at the front, so that the file plays while it is still loading.
  if (!webm) av_dict_set(&options, "movflags", "+faststart", 0);
  code = avformat_write_header(s->format, &options);
  av_dict_free(&options);
  if (code < 0) return s->Fail("writing failed", code, why);
  s->header_written = true;
  s->StartThreads();
  state_ = std::move(s);
  return true;
}

bool VideoWriter::AddPicture(const hosted::Picture& picture, int64_t refresh, std::string* why) {
  State& s = *state_;
  while (s.next_refresh < refresh) {
    SourceJob again;
    if (!s.shown_a_picture) {  // black
      again.kind = SourceJob::kPicture;
      again.pixels.fill(0);
      again.colours.fill(0xFF000000u);
      s.shown_a_picture = true;
    }
    if (!s.Deal(std::move(again), why)) return Abandon();
  }
  if (refresh < s.next_refresh) return true;  // a second picture in one refresh: the first stays
  SourceJob job;
  job.kind = SourceJob::kPicture;
  std::copy(picture.pixels.begin(), picture.pixels.end(), job.pixels.begin());
  for (size_t i = 0; i < job.colours.size(); ++i) job.colours[i] = hosted::DacToArgb(picture.palette[i]);
  s.shown_a_picture = true;
  if (!s.Deal(std::move(job), why)) return Abandon();
  return true;
}

bool VideoWriter::AddSamples(const int16_t* samples, size_t count, std::string* why) {
  State& s = *state_;
  if (s.failed.load()) {
    s.Failure(why);
    return Abandon();
  }
  s.samples.insert(s.samples.end(), samples, samples + count);
  return true;
}

bool VideoWriter::Abandon() {
  state_.reset();  // the threads stopped, the file left as it is
  return false;
}

bool VideoWriter::Close(std::string* why) {
  if (!state_) return true;
  std::unique_ptr<State> s = std::move(state_);
  // The end, after the last picture, with the sound since.
  SourceJob end;
  end.kind = SourceJob::kEnd;
  if (!s->failed.load()) s->Deal(std::move(end), why);
  s->Stop();
  if (s->failed.load()) return s->Failure(why);
  return s->out.Commit(why);
}

}  // namespace capture
