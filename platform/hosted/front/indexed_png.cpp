/*
 * Encodes a picture with libpng, indices and colour table unconverted to RGB pixels; the path
 * overload opens the file and hands it to the stream overload, which closes it on success and
 * failure alike.
 */
#include "platform/hosted/front/indexed_png.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "platform/hosted/front/picture_layout.h"

namespace hosted {

bool WriteIndexedPng(const std::string& path, const Picture& picture, std::string* why) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  return WriteIndexedPng(out, path, picture, why);
}

bool WriteIndexedPng(FILE* out, const std::string& path, const Picture& picture, std::string* why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in a call below jumps back here with setjmp returning non-zero, so keep objects
  // with destructors out of the code after it.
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
    const DacEntry& e = picture.palette[i];
    // For example, a component of 32 becomes 130.
    palette[i] = {DacTo8Bits(e.red), DacTo8Bits(e.green), DacTo8Bits(e.blue)};
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < ScreenHeight; ++y) {
    // One byte per pixel: row 2 starts at byte 640.
    png_write_row(png, const_cast<png_bytep>(picture.pixels.data() + y * ScreenWidth));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only now, so a full disk can first show here.
  if (std::fclose(out) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace hosted
