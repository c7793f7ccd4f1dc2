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
#include <cstring>
#include <vector>

#include "platform/hosted/front/picture_layout.h"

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

}  // namespace

bool IsVideoName(const std::string& path) {
  return EndsWith(path, ".mp4") || EndsWith(path, ".webm") || EndsWith(path, ".mkv") || EndsWith(path, ".mov");
}

struct VideoWriter::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* to_yuv = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* yuv = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint32_t> rgb = std::vector<uint32_t>(static_cast<size_t>(kVideoWidth) * kVideoHeight, 0xFF000000u);
  int64_t next_refresh = 0;  // the frame to encode next
  int64_t audio_samples = 0;  // resampled samples encoded so far
  bool header_written = false;

  ~State() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(to_yuv);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&yuv);
    av_frame_free(&sound);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool Fail(const std::string& what, int code, std::string* why) const {
    *why = path + ": " + what + (code < 0 ? ": " + AvError(code) : "");
    return false;
  }

  // Starts an encoder and gives it a stream in the file; nullptr, with the reason, when
  // it does not start.
  AVStream* StartEncoder(AVCodecContext* codec, const AVCodec* encoder, const char* what, std::string* why) {
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = avcodec_open2(codec, encoder, nullptr);
    AVStream* stream = code < 0 ? nullptr : avformat_new_stream(format, nullptr);
    if (!stream) {
      Fail(std::string("the ") + what + " encoder did not start", code, why);
      return nullptr;
    }
    stream->time_base = codec->time_base;
    avcodec_parameters_from_context(stream->codecpar, codec);
    return stream;
  }

  // Everything the encoder has ready goes into the file.
  bool Drain(AVCodecContext* codec, AVStream* stream, std::string* why) {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Fail("encoding failed", got, why);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return Fail("writing failed", written, why);
    }
  }

  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* why) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) return Fail("encoding failed", sent, why);
    return Drain(codec, stream, why);
  }

  // The picture in `rgb`, as the frame of the next refresh.
  bool EncodePicture(std::string* why) {
    const int writable = av_frame_make_writable(yuv);
    if (writable < 0) return Fail("no memory for a frame", writable, why);
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
    const int stride[1] = {kVideoWidth * 4};
    sws_scale(to_yuv, source, stride, 0, kVideoHeight, yuv->data, yuv->linesize);
    yuv->pts = next_refresh++;
    return Encode(video, video_stream, yuv, why);
  }

  // Whole encoder frames of sound from the queue; with `all`, the rest too, padded.
  bool EncodeSound(bool all, std::string* why) {
    const int frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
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
  bool Resample(const int16_t* samples, int count, std::string* why) {
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return true;
    std::vector<uint8_t*> planes(1);
    if (av_samples_alloc(planes.data(), nullptr, 1, room, audio->sample_fmt, 0) < 0) {
      return Fail("no memory for sound", 0, why);
    }
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(resampler, planes.data(), room, samples ? &in : nullptr, count);
    int queued = 0;
    if (made > 0) queued = av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), made);
    av_freep(&planes[0]);
    if (made < 0) return Fail("resampling failed", made, why);
    if (queued < made) return Fail("no memory for sound", 0, why);
    return EncodeSound(false, why);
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

  s->to_yuv = sws_getContext(kVideoWidth, kVideoHeight, AV_PIX_FMT_BGRA, kVideoWidth, kVideoHeight, AV_PIX_FMT_YUV420P,
                             SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (s->to_yuv) {
    // BT.709, limited range, as the stream says.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s->to_yuv, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  }
  s->yuv = av_frame_alloc();
  s->sound = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->to_yuv || !s->fifo || !s->yuv || !s->sound || !s->packet) return s->Fail("no memory", 0, why);
  s->yuv->format = AV_PIX_FMT_YUV420P;
  s->yuv->width = kVideoWidth;
  s->yuv->height = kVideoHeight;
  s->sound->format = s->audio->sample_fmt;
  s->sound->sample_rate = kAudioRateHz;
  av_channel_layout_copy(&s->sound->ch_layout, &s->audio->ch_layout);
  s->sound->nb_samples = s->audio->frame_size > 0 ? s->audio->frame_size : 1024;
  if (av_frame_get_buffer(s->yuv, 0) < 0 || av_frame_get_buffer(s->sound, 0) < 0) return s->Fail("no memory", 0, why);

  code = avio_open(&s->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) return s->Fail("cannot be created", code, why);
  AVDictionary* options = nullptr;
  // MP4: the index at the front, so that the file plays while it is still loading.
  if (!webm) av_dict_set(&options, "movflags", "+faststart", 0);
  code = avformat_write_header(s->format, &options);
  av_dict_free(&options);
  if (code < 0) return s->Fail("writing failed", code, why);
  s->header_written = true;
  state_ = std::move(s);
  return true;
}

bool VideoWriter::AddPicture(const hosted::Picture& picture, int64_t refresh, std::string* why) {
  State& s = *state_;
  while (s.next_refresh < refresh) {
    if (!s.EncodePicture(why)) return false;
  }
  if (refresh < s.next_refresh) return true;  // a second picture in one refresh: the first stays
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = hosted::DacToArgb(picture.palette[static_cast<size_t>(i)]);
  for (int y = 0; y < 200; ++y) {
    uint32_t* row = s.rgb.data() + static_cast<size_t>(y) * kScaleY * kVideoWidth;
    const uint8_t* src = picture.pixels.data() + y * 320;
    for (int x = 0; x < 320; ++x) std::fill_n(row + x * kScaleX, kScaleX, colours[src[x]]);
    for (int copy = 1; copy < kScaleY; ++copy)
      std::memcpy(row + copy * kVideoWidth, row, kVideoWidth * sizeof(uint32_t));
  }
  return s.EncodePicture(why);
}

bool VideoWriter::AddSamples(const int16_t* samples, size_t count, std::string* why) {
  return state_->Resample(samples, static_cast<int>(count), why);
}

bool VideoWriter::Close(std::string* why) {
  if (!state_) return true;
  std::unique_ptr<State> s = std::move(state_);
  // The sound to the end of the last picture.
  if (!s->Resample(nullptr, 0, why)) return false;
  const int64_t end = av_rescale_q(s->next_refresh, s->video->time_base, {1, kAudioRateHz});
  const int64_t missing = end - s->audio_samples - av_audio_fifo_size(s->fifo);
  if (missing > 0) {
    std::vector<uint8_t*> planes(1);
    if (av_samples_alloc(planes.data(), nullptr, 1, static_cast<int>(missing), s->audio->sample_fmt, 0) < 0) {
      return s->Fail("no memory for sound", 0, why);
    }
    av_samples_set_silence(planes.data(), 0, static_cast<int>(missing), 1, s->audio->sample_fmt);
    av_audio_fifo_write(s->fifo, reinterpret_cast<void**>(planes.data()), static_cast<int>(missing));
    av_freep(&planes[0]);
  }
  if (!s->EncodeSound(true, why) || !s->Encode(s->audio, s->audio_stream, nullptr, why) ||
      !s->Encode(s->video, s->video_stream, nullptr, why)) {
    return false;
  }
  int code = av_write_trailer(s->format);
  if (code < 0) return s->Fail("writing failed", code, why);
  code = avio_closep(&s->format->pb);
  if (code < 0) return s->Fail("writing failed", code, why);
  return true;
}

}  // namespace capture
