// The window's icon, built into the program: the desktop icon of 64 x 64 pixels
// (packaging/icons/64x64/adintro.png), as PNG bytes.
#pragma once
#include <cstddef>

namespace hosted::live {

extern const unsigned char kWindowIconPng[];
extern const size_t kWindowIconPngSize;

}  // namespace hosted::live
