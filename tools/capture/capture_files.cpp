#include "tools/capture/capture_files.h"

#include <png.h>
#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include "platform/hosted/front/picture_layout.h"
#include "platform/opl2_registers.h"

namespace capture {

bool WriteIndexedPng(const std::string& path, const hosted::Picture& picture, std::string* why) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  return WriteIndexedPng(out, path, picture, why);
}

bool WriteIndexedPng(FILE* out, const std::string& path, const hosted::Picture& picture, std::string* why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    *why = path + ": the PNG could not be written";
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    const hosted::DacEntry& e = picture.palette[i];
    palette[i] = {hosted::DacTo8Bits(e.red), hosted::DacTo8Bits(e.green), hosted::DacTo8Bits(e.blue)};
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < ScreenHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(picture.pixels.data() + y * ScreenWidth));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(out) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WavWriter::Open(const std::string& path, std::string* why) {
  if (!out_.Open(path, why)) return false;
  SF_INFO format{};
  format.samplerate = Opl2SampleRateHz;
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(out_.fd(), SFM_WRITE, &format, SF_FALSE);
  if (!file) {
    *why = path + ": " + sf_strerror(nullptr);
    out_.Discard();
    return false;
  }
  file_ = file;
  path_ = path;
  samples_ = 0;
  failure_.clear();
  return true;
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (!file_ || !failure_.empty()) return;
  if (count > kWavMostSamples - samples_) {
    failure_ = path_ + ": more sound than a WAV file holds (" + std::to_string(kWavMostSamples) + " samples, 12 h)";
    return;
  }
  samples_ += count;
  SNDFILE* file = static_cast<SNDFILE*>(file_);
  errno = 0;
  if (sf_write_short(file, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
    failure_ = path_ + ": " + (errno != 0 ? std::strerror(errno) : sf_strerror(file));
  }
}

bool WavWriter::Close(std::string* why) {
  if (!file_) return true;
  errno = 0;
  const int closed = sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = path_ + ": " + (errno != 0 ? std::strerror(errno) : sf_error_number(closed));
  std::string committed;
  if (failure_.empty() && !out_.Commit(&committed)) failure_ = committed;
  out_.Discard();
  if (failure_.empty()) return true;
  if (why) *why = failure_;
  return false;
}

void WavWriter::Discard() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  out_.Discard();
}

}  // namespace capture
