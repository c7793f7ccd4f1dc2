// The capture tool as a user runs it: deterministic files, frames as indexed PNGs, and
// music whose first notes sit where the module and the level log put them.
#include <gtest/gtest.h>
#include <png.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct CaptureDir {
  fs::path dir;
  explicit CaptureDir(const std::string& which = "") {
    dir = fs::path(::testing::TempDir()) /
          (std::string("capture-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + which);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~CaptureDir() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

int Capture(const std::string& arguments, std::string* output = nullptr) {
  const std::string out = fs::path(::testing::TempDir()) /
                          (std::string("capture-stdout-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::string command =
      test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/adintro-capture") + " " + arguments + " >" + out;
  const int status = std::system(command.c_str());
  if (output) {
    std::ifstream in(out);
    output->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<int16_t> ReadWav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames));
  sf_read_short(f, samples.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return samples;
}

struct Write {
  uint64_t sample;
  unsigned reg, value;
};

std::vector<Write> ReadOplLog(const std::string& path) {
  std::vector<Write> writes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.find("end") != std::string::npos) continue;
    std::istringstream fields(line);
    Write w{};
    fields >> w.sample >> std::hex >> w.reg >> w.value;
    writes.push_back(w);
  }
  return writes;
}

// A frame as the capture tool writes it: 320 x 200 indices and their palette as RGB.
struct IndexedPng {
  std::vector<uint8_t> pixels;
  std::vector<png_color> palette;
};

IndexedPng ReadIndexedPng(const std::string& path) {
  IndexedPng image;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  image.palette.assign(palette, palette + entries);
  image.pixels.resize(64000);
  for (int y = 0; y < 200; ++y) png_read_row(png, image.pixels.data() + y * 320, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return image;
}

// What libavformat and libavcodec read back from a video file.
struct DecodedVideo {
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  AVRational frame_rate{0, 1};
  std::vector<double> frame_times;           // seconds
  std::vector<std::vector<uint8_t>> frames;  // RGB24, 1600 x 1200, the ones asked for
  int audio_rate = 0, audio_channels = 0;
  double audio_start = -1;   // seconds: the first sound's time
  std::vector<float> audio;  // mono
};

DecodedVideo Decode(const std::string& path, const std::vector<int>& keep_from_end) {
  DecodedVideo out;
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  std::vector<AVCodecContext*> codecs(format->nb_streams, nullptr);
  std::vector<std::vector<uint8_t>> all_frames;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    codecs[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codecs[i], par);
    avcodec_open2(codecs[i], codec, nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      out.video_codec = avcodec_get_name(par->codec_id);
      out.width = par->width;
      out.height = par->height;
      out.frame_rate = format->streams[i]->avg_frame_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      out.audio_codec = avcodec_get_name(par->codec_id);
      out.audio_rate = par->sample_rate;
      out.audio_channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto receive = [&](unsigned stream) {
    AVCodecContext* c = codecs[stream];
    while (avcodec_receive_frame(c, frame) == 0) {
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        out.frame_times.push_back(static_cast<double>(frame->best_effort_timestamp) *
                                  av_q2d(format->streams[stream]->time_base));
        // Into RGB as the stream's colour space says.
        SwsContext* rgb = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                         nullptr);
        const int* coefficients =
            sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(rgb, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        std::vector<uint8_t> pixels(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* planes[1] = {pixels.data()};
        const int strides[1] = {frame->width * 3};
        sws_scale(rgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
        sws_freeContext(rgb);
        all_frames.push_back(std::move(pixels));
      } else {
        if (out.audio_start < 0) {
          out.audio_start =
              static_cast<double>(frame->best_effort_timestamp) * av_q2d(format->streams[stream]->time_base);
        }
        const float* samples = reinterpret_cast<const float*>(frame->data[0]);
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
          out.audio.insert(out.audio.end(), samples, samples + frame->nb_samples);
        }
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const unsigned stream = static_cast<unsigned>(packet->stream_index);
    avcodec_send_packet(codecs[stream], packet);
    av_packet_unref(packet);
    receive(stream);
  }
  for (unsigned i = 0; i < codecs.size(); ++i) {
    avcodec_send_packet(codecs[i], nullptr);
    receive(i);
  }
  for (int back : keep_from_end) {
    out.frames.push_back(back < static_cast<int>(all_frames.size()) ? all_frames[all_frames.size() - 1 - back]
                                                                   : std::vector<uint8_t>{});
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
  avformat_close_input(&format);
  return out;
}

// The mean squared difference of a decoded frame from a PNG frame, each pixel 5 x 6.
double MeanSquaredError(const std::vector<uint8_t>& rgb, const IndexedPng& png) {
  if (rgb.size() != 1600u * 1200u * 3u || png.pixels.size() != 64000u || png.palette.size() != 256u) return 1e9;
  double sum = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const png_color& c = png.palette[png.pixels[static_cast<size_t>(y / 6) * 320 + x / 5]];
      const uint8_t* d = &rgb[(static_cast<size_t>(y) * 1600 + x) * 3];
      for (const auto& [got, want] : {std::pair{d[0], c.red}, std::pair{d[1], c.green}, std::pair{d[2], c.blue}}) {
        sum += (got - want) * (got - want);
      }
    }
  }
  return sum / (1600.0 * 1200.0 * 3.0);
}

}  // namespace

TEST(CaptureTool, VideoHoldsTheFramesAndTheirMusicInTime) {
  // What is checked, for MP4 and for WebM: the two streams and their formats; one frame
  // for every refresh, at the refresh's exact time; the last frame and one before it
  // equal to the PNG of the same intro frame (within what lossy coding changes, and far
  // nearer to it than to the PNG of another frame); and the sound's first note where
  // the chip log puts the first key-on, the sound as long as the pictures.
  constexpr int kFrames = 70;
  const double refresh_s = 359200.0 / 25175000.0;
  const double chip_rate_hz = 3579545.0 / 72.0;
  for (const char* extension : {"mp4", "webm"}) {
    SCOPED_TRACE(extension);
    CaptureDir d(extension);
    const std::string video = d / (std::string("intro.") + extension);
    ASSERT_EQ(Capture("--seed 4200 --frames " + std::to_string(kFrames) + " --every 35 --out " + (d / "f") +
                      " --opl-log " + (d / "opl.log") + " --video " + video),
              0);
    // The last video frame is the last intro frame; frame 35 lies 35 before it.
    const DecodedVideo v = Decode(video, {0, kFrames - 35});
    const bool webm = std::string(extension) == "webm";
    EXPECT_EQ(v.video_codec, webm ? "vp9" : "h264");
    EXPECT_EQ(v.audio_codec, webm ? "opus" : "aac");
    EXPECT_EQ(v.width, 1600);
    EXPECT_EQ(v.height, 1200);
    EXPECT_EQ(v.audio_rate, 48000);
    EXPECT_EQ(v.audio_channels, 1);
    if (!webm) {  // WebM keeps times in milliseconds and states no exact rate
      EXPECT_EQ(av_cmp_q(v.frame_rate, AVRational{125875, 1796}), 0) << v.frame_rate.num << "/" << v.frame_rate.den;
    }
    // A frame for every refresh from power-on: the probe's few, then the intro's. (WebM
    // rounds each time to the millisecond, and starts both streams a few milliseconds
    // late, as Opus's first samples are only the encoder's lead-in.)
    ASSERT_GE(v.frame_times.size(), static_cast<size_t>(kFrames));
    EXPECT_LE(v.frame_times.size(), static_cast<size_t>(kFrames + 8));
    if (!webm) {
      EXPECT_EQ(v.frame_times[0], 0.0);
    }
    for (size_t k = 0; k < v.frame_times.size(); ++k) {
      ASSERT_NEAR(v.frame_times[k] - v.frame_times[0], static_cast<double>(k) * refresh_s, webm ? 0.0006 : 1e-6)
          << "frame " << k;
    }
    if (!webm) {  // (FFmpeg's Opus decoder gives no time for the samples after the lead-in it drops)
      EXPECT_NEAR(v.audio_start, v.frame_times[0], 0.001) << "the sound starts with the pictures";
    }
    const IndexedPng last = ReadIndexedPng(d / "f/frame-00070.png"), earlier = ReadIndexedPng(d / "f/frame-00035.png");
    ASSERT_EQ(v.frames.size(), 2u);
    const double right = MeanSquaredError(v.frames[0], last), wrong = MeanSquaredError(v.frames[0], earlier);
    const double right_earlier = MeanSquaredError(v.frames[1], earlier);
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / right), 30.0) << "PSNR of the last frame";
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / right_earlier), 30.0) << "PSNR of frame 35";
    EXPECT_LT(right * 4, wrong) << "the last frame is not told apart from frame 35";

    // The first note: silence, then sound from the first key-on on.
    uint64_t first_key_on = 0;
    for (const Write& w : ReadOplLog(d / "opl.log")) {
      if (w.reg == 0xB0 && (w.value & 0x20)) {
        first_key_on = w.sample;
        break;
      }
    }
    ASSERT_GT(first_key_on, 0u);
    ASSERT_FALSE(v.audio.empty());
    size_t onset = 0;
    while (onset < v.audio.size() && std::fabs(v.audio[onset]) < 0.02f) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 48000.0, static_cast<double>(first_key_on) / chip_rate_hz, 0.003);
    EXPECT_NEAR(static_cast<double>(v.audio.size()) / 48000.0, static_cast<double>(v.frame_times.size()) * refresh_s,
                0.03);
  }
}

TEST(CaptureTool, AVideoThatCannotBeWrittenFailsAndSaysWhy) {
  CaptureDir d;
  fs::create_symlink("/dev/full", d / "full.mp4");  // a full disk
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {{d / "full.mp4", "No space left on device"},
                        {d / "no-such-folder/intro.mp4", "No such file or directory"}};
  for (const Case& c : cases) {
    const std::string err = d / "stderr";
    EXPECT_EQ(Capture("--frames 20 --video " + c.path + " 2>" + err), 1) << c.path;
    const std::string said = Slurp(err);
    EXPECT_NE(said.find("adintro-capture: " + c.path + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
  }
}

TEST(CaptureTool, SameSeedGivesByteIdenticalFiles) {
  CaptureDir a("a"), b("b");
  const std::string common = " --seed 1234 --frames 60 --every 20 --wav WAV --levels LEV --stars STA";
  auto args = [&](const CaptureDir& d) {
    std::string s = "--out " + (d / "frames") + common;
    for (const char* name : {"WAV", "LEV", "STA"}) s.replace(s.find(name), 3, d / name);
    return s;
  };
  ASSERT_EQ(Capture(args(a)), 0);
  ASSERT_EQ(Capture(args(b)), 0);
  for (const char* name : {"WAV", "LEV", "STA", "frames/frame-00020.png", "frames/frame-00060.png"}) {
    const std::string x = Slurp(a / name), y = Slurp(b / name);
    EXPECT_FALSE(x.empty()) << name;
    EXPECT_EQ(x, y) << name;
  }
  EXPECT_FALSE(fs::exists(a / "frames/frame-00010.png"));
  // Another seed, another cloud.
  CaptureDir c("c");
  ASSERT_EQ(Capture("--seed 1235 --frames 1 --stars " + (c / "STA")), 0);
  EXPECT_NE(Slurp(c / "STA"), Slurp(a / "STA"));
}

TEST(CaptureTool, FramesAreIndexedPngsWithTheDacAsPalette) {
  CaptureDir d;
  std::string output;
  ASSERT_EQ(Capture("--seed 5 --frames 3 --out " + (d / "f") + " --stars " + (d / "stars"), &output), 0);
  EXPECT_NE(output.find("  MORV BBS   newest SHARE & FREEWARE\n"), std::string::npos) << output;

  FILE* f = std::fopen((d / "f/frame-00003.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_image_width(png, info), 320u);
  EXPECT_EQ(png_get_image_height(png, info), 200u);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  ASSERT_EQ(entries, 256);
  EXPECT_EQ(palette[31].red, 255);  // the white of the star field (63 -> 255)
  EXPECT_EQ(palette[16].red, 0);
  EXPECT_EQ(palette[200].green, (14 << 2) | (14 >> 4));  // the bar ramp
  EXPECT_EQ(palette[249].blue, 255);
  std::vector<uint8_t> row(320);
  std::vector<int> counts(256);
  for (int y = 0; y < 200; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (uint8_t p : row) ++counts[p];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  int star_pixels = 0;
  for (int c = 17; c <= 31; ++c) star_pixels += counts[c];
  EXPECT_GT(star_pixels, 50);  // a few points fall off the screen or behind the bars
  EXPECT_LE(star_pixels, 256);

  std::ifstream stars(d / "stars");
  int x, y, z, n = 0;
  while (stars >> x >> y >> z) {
    ++n;
    EXPECT_TRUE(x >= -125 && x <= 124 && y >= -125 && y <= 124 && z >= -125 && z <= 124);
  }
  EXPECT_EQ(n, 256);
}

TEST(CaptureTool, FirstNotesSitWhereTheModuleAndTheLevelLogSay) {
  CaptureDir d;
  ASSERT_EQ(Capture("--seed 9 --frames 140 --wav " + (d / "m.wav") + " --levels " + (d / "lev") +
                    " --opl-log " + (d / "opl.log")),
            0);
  // The level log: the module's first notes on channels 0-2 at level 12 in the first
  // tick, the next ones four ticks later.
  std::ifstream levels(d / "lev");
  std::vector<std::string> lines;
  for (std::string line; std::getline(levels, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "1 12 12 12 - - - - - -");
  EXPECT_EQ(lines[4].substr(0, 11), "5 12 12 12 ");

  // The chip log: the key-ons of channels 0-2 land right after the first tick and again
  // four ticks (4 x 2730.67 samples) later.
  std::vector<uint64_t> key_ons;
  for (const Write& w : ReadOplLog(d / "opl.log")) {
    if (w.reg == 0xB0 && (w.value & 0x20)) key_ons.push_back(w.sample);
  }
  ASSERT_GE(key_ons.size(), 2u);
  EXPECT_NEAR(static_cast<double>(key_ons[1] - key_ons[0]), 4 * 2730.67, 3.0);

  // The music: the chip's own samples, silent until the first key-on, sounding at once.
  int rate = 0;
  const std::vector<int16_t> wav = ReadWav(d / "m.wav", &rate);
  EXPECT_EQ(rate, 49716);
  ASSERT_GT(wav.size(), key_ons[1] + 1000);
  for (uint64_t s = 0; s < key_ons[0]; ++s) ASSERT_EQ(wav[s], 0) << s;
  int sounding = 0;
  for (uint64_t s = key_ons[0]; s < key_ons[0] + 200; ++s) sounding += wav[s] != 0;
  EXPECT_GT(sounding, 100);
  // 140 frames at 70.086 Hz, after the chip probe's refreshes.
  EXPECT_NEAR(static_cast<double>(wav.size()) / rate, (140 + 4) / 70.086, 0.05);
}

// Runs a shell command; its exit code, and what it wrote on standard error.
int Shell(const std::string& command, std::string* errors) {
  return test_support::RunShell("{ " + command + "; } 2>&1", errors);
}

// What opl-wav makes of the capture's own chip log is the capture's own music, sample for
// sample: the log holds every write, the last ones (the music falling silent) included,
// and ends after them.
TEST(CaptureTool, TheChipLogRendersToTheSameMusic) {
  CaptureDir d;
  ASSERT_EQ(Capture("--seed 3 --frames 300 --opl-log " + (d / "o.log") + " --wav " + (d / "c.wav")), 0);
  std::string errors;
  ASSERT_EQ(Shell(test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " " + (d / "o.log") + " " +
                      (d / "r.wav"),
                  &errors),
            0)
      << errors;
  int rate = 0;
  const std::vector<int16_t> captured = ReadWav(d / "c.wav", &rate);
  const std::vector<int16_t> rendered = ReadWav(d / "r.wav", &rate);
  ASSERT_GT(captured.size(), 200000u);
  ASSERT_EQ(rendered.size(), captured.size());
  const auto differ = std::mismatch(captured.begin(), captured.end(), rendered.begin());
  EXPECT_TRUE(differ.first == captured.end()) << "first difference at sample " << differ.first - captured.begin();
  // The silencing writes after the last frame reach the log.
  const std::vector<Write> writes = ReadOplLog(d / "o.log");
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(writes.back().reg >= 0x40 && writes.back().reg <= 0x55) << "the last write sets a level";
  EXPECT_EQ(writes.back().value, 0x3Fu);
  EXPECT_LT(writes.back().sample, captured.size());
}

// A log past the limit, or with a number that is no number, fails at once with its line;
// one that renders onto a full disk stops there.
TEST(OplWav, RefusesWhatItCannotRenderAndSaysWhere) {
  CaptureDir d;
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " ";
  const std::pair<std::string, std::string> cases[] = {
      {"0 01 20\n-1 end\n", "opl-wav: " + (d / "in.log") + ":2: '-1' is no sample number"},
      {"5000000000 end\n", "opl-wav: " + (d / "in.log") + ":1: '5000000000' is no sample number"},
  };
  for (const auto& [log, message] : cases) {
    std::ofstream(d / "in.log") << log;
    std::string errors;
    EXPECT_EQ(Shell(tool + (d / "in.log") + " " + (d / "out.wav"), &errors), 1) << log;
    EXPECT_EQ(errors.rfind(message, 0), 0u) << errors;
    EXPECT_FALSE(fs::exists(d / "out.wav"));
  }
  if (!fs::exists("/dev/full")) return;
  std::ofstream(d / "in.log") << "20000000 end\n";
  std::string errors;
  EXPECT_EQ(Shell(tool + (d / "in.log") + " /dev/full", &errors), 1);
  EXPECT_EQ(errors.rfind("opl-wav: /dev/full: ", 0), 0u) << errors;
}

// A log is read as it is rendered, so a fault far into it is found after the WAV file was
// begun: no file is left under the output's name then, and an older one stays whole.
// Neither is a failed write, nor a log that is the output itself, however it is named.
TEST(OplWav, NeverLeavesAPartFileNorOverwritesItsLog) {
  CaptureDir d;
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " ";
  std::ofstream(d / "out.wav") << "an older file";
  const std::string old_wav = Slurp(d / "out.wav");
  {
    std::ofstream log(d / "late.log");
    log << "0 01 20\n";
    for (int i = 1; i <= 2000; ++i) log << i * 100 << " a0 " << std::hex << (i & 0xFF) << std::dec << "\n";
    log << "5 b0 20\n300000 end\n";
  }
  std::ofstream(d / "in.log") << "0 01 20\n0 b0 2a\n3000000 end\n";
  const std::string log_text = Slurp(d / "in.log");
  fs::create_hard_link(d / "in.log", d / "link.log");
  struct Case {
    std::string arguments;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {(d / "late.log") + " " + (d / "out.wav"), 1, "opl-wav: " + (d / "late.log") + ":2002: writes not sorted by sample"},
      // 6 MB of sound past a 1 MB file-size limit
      {(d / "in.log") + " " + (d / "out.wav"), 1, "opl-wav: " + (d / "out.wav") + ": File too large"},
      {(d / "in.log") + " " + (d / "in.log"), 2, "opl-wav: " + (d / "in.log") + " is the log " + (d / "in.log") + " itself"},
      {(d / "in.log") + " " + d.dir.string() + "/./link.log", 2, "is the log"},
      {(d / "in.log") + " ''", 2, "opl-wav: OUT.wav wants a file name, not an empty one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove(d / "out.wav");
    std::ofstream(d / "out.wav") << old_wav;
    std::string errors;
    // 6 MB of sound past a 1 MB file-size limit fail as a full disk does.
    EXPECT_EQ(Shell("ulimit -f 1024; " + tool + c.arguments, &errors), c.exit_code);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(Slurp(d / "out.wav"), old_wav);
    EXPECT_EQ(Slurp(d / "in.log"), log_text);
    for (const auto& entry : fs::directory_iterator(d.dir)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
  }
  // Ended by a signal while it writes, it leaves nothing either.
  std::string errors;
  for (const char* signal_name : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal_name);
    std::ofstream(d / "long.log") << "0 01 20\n0 b0 2a\n2000000000 end\n";
    const std::string run = tool + (d / "long.log") + " " + (d / "out.wav");
    // A job in the background starts with SIGINT ignored, unless asked otherwise.
    EXPECT_EQ(Shell("env --default-signal=INT " + run + " & pid=$!; "
                    "until ls -A '" + d.dir.string() + "' | grep -q '^\\.out\\.wav\\.' || ! kill -0 $pid; do "
                    "sleep 0.01; done; kill -" + signal_name + " $pid; wait $pid",
                    &errors),
              128 + (std::string(signal_name) == "TERM" ? 15 : std::string(signal_name) == "INT" ? 2 : 1));
    EXPECT_EQ(Slurp(d / "out.wav"), old_wav);
    for (const auto& entry : fs::directory_iterator(d.dir)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
  }
  // A stream of zero bytes is refused at its first line's limit, not read to its end.
  EXPECT_EQ(Shell(tool + "/dev/zero " + (d / "zero.wav"), &errors), 1);
  EXPECT_EQ(errors, "opl-wav: /dev/zero:1: a line longer than 4096 bytes\n");
  EXPECT_FALSE(fs::exists(d / "zero.wav"));
}

// A replaced file keeps who owns it and who may read it; in a folder where no file can be
// made, a file that may be written is written in place.
TEST(OplWav, AReplacedFileKeepsItsOwnerAndMode) {
  CaptureDir d;
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " ";
  std::ofstream(d / "in.log") << "0 01 20\n0 b0 2a\n1000 end\n";
  std::ofstream(d / "out.wav") << "an older file";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((d / "out.wav").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod((d / "out.wav").c_str(), 0640), 0);
  std::string errors;
  ASSERT_EQ(Shell(tool + (d / "in.log") + " " + (d / "out.wav"), &errors), 0) << errors;
  struct stat st{};
  ASSERT_EQ(::stat((d / "out.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
  }
  EXPECT_EQ(st.st_size, 44 + 2 * 1000);
  // Root makes files anywhere: the folder is closed to a user of its own then.
  if (root && !test_support::OnPath("setpriv")) return;
  const std::string as_user = root ? "setpriv --reuid 65534 --regid 65534 --clear-groups " : "";
  ASSERT_EQ(::chmod((d / "out.wav").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(d.dir.c_str(), 0555), 0);
  std::ofstream(d / "in.log") << "0 01 20\n0 b0 2a\n2000 end\n";
  EXPECT_EQ(Shell(as_user + tool + (d / "in.log") + " " + (d / "out.wav"), &errors), 0) << errors;
  ASSERT_EQ(::chmod(d.dir.c_str(), 0755), 0);
  EXPECT_EQ(fs::file_size(d / "out.wav"), 44u + 2 * 2000);
}

// The capture tool's files: each whole or none, none two of one name, no empty name, and
// no WAV longer than the format can say.
TEST(CaptureTool, RefusesRunsWhoseFilesCouldNotBeRight) {
  CaptureDir d;
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/adintro-capture") + " ";
  const std::pair<std::string, std::string> refused[] = {
      {"--wav ''", "adintro-capture: --wav wants a file name, not an empty one"},
      {"--out ''", "adintro-capture: --out wants a file name, not an empty one"},
      {"--wav " + (d / "a") + " --levels " + (d / "a"), "--levels and --wav name the same file"},
      {"--stars " + (d / "s") + " --opl-log " + d.dir.string() + "/../" + d.dir.filename().string() + "/s",
       "--stars and --opl-log name the same file"},
      // 3,100,000 frames are 12 h 17 min of music: 4.4 GB.
      {"--no-chip --frames 3100000 --wav " + (d / "big.wav"),
       "--wav: the music of 3100000 frames is more than a WAV file holds (4 GB, 12 h of sound: 3027285 frames at "
       "most)"},
  };
  for (const auto& [arguments, message] : refused) {
    SCOPED_TRACE(arguments);
    std::string errors;
    EXPECT_EQ(Shell("timeout 60 " + tool + arguments + " >/dev/null", &errors), 2);
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
    EXPECT_TRUE(fs::is_empty(d.dir));
  }
  // /dev/null takes any number of outputs.
  std::string errors;
  EXPECT_EQ(Shell(tool + "--frames 5 --wav /dev/null --levels /dev/null >/dev/null", &errors), 0) << errors;
  // A video that fills the disk (here a file-size limit) leaves no part of itself, and an
  // older video of that name stays as it was.
  std::ofstream(d / "v.mp4") << "an older video";
  EXPECT_EQ(Shell("ulimit -f 100; " + tool + "--frames 200 --video " + (d / "v.mp4") + " --wav " + (d / "v.wav") +
                      " --opl-log " + (d / "v.log") + " >/dev/null",
                  &errors),
            1);
  EXPECT_NE(errors.find("adintro-capture: " + (d / "v.mp4") + ": writing failed: File too large"), std::string::npos)
      << errors;
  EXPECT_EQ(Slurp(d / "v.mp4"), "an older video");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(d.dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"v.mp4"});
  // A file that is replaced keeps who may read it.
  fs::permissions(d / "v.mp4", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Capture("--frames 20 --video " + (d / "v.mp4")), 0);
  EXPECT_EQ(fs::status(d / "v.mp4").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_GT(fs::file_size(d / "v.mp4"), 1000u);
}

// On a full disk every file the tool writes fails the run with its name.
TEST(CaptureTool, AFullDiskFailsTheRunAndNamesTheFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string tool =
      test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/adintro-capture") + " --frames 30 ";
  const std::pair<std::string, std::string> cases[] = {
      {"--levels /dev/full >/dev/null", "/dev/full"},  {"--opl-log /dev/full >/dev/null", "/dev/full"},
      {"--stars /dev/full >/dev/null", "/dev/full"},   {"--wav /dev/full >/dev/null", "/dev/full"},
      {"--module /dev/full >/dev/null", "/dev/full"},  {">/dev/full", "standard output"},
  };
  for (const auto& [arguments, named] : cases) {
    std::string errors;
    EXPECT_EQ(Shell(tool + arguments, &errors), 1) << arguments;
    EXPECT_EQ(errors.rfind("adintro-capture: " + named + ": ", 0), 0u) << arguments << " gave: " << errors;
  }
}

TEST(CaptureTool, HelpListsTheOptionsAndBadOptionsFail) {
  std::string output;
  ASSERT_EQ(Capture("--help", &output), 0);
  for (const char* option : {"--seed", "--frames", "--every", "--out", "--key-at", "--stars", "--levels",
                             "--module", "--wav", "--opl-log", "--video"}) {
    EXPECT_NE(output.find(option), std::string::npos) << option;
  }
  EXPECT_NE(Capture("--frames zero 2>/dev/null"), 0);
  EXPECT_NE(Capture("--bogus 2>/dev/null"), 0);
}
