// A picture of the graphics screen as a file: what the window's screenshot and the
// capture tool's frames are.
#pragma once
#include <cstdio>
#include <string>

#include "platform/hosted/devices/vga.h"

namespace hosted {

// Writes a picture as an indexed-colour PNG: the 320 x 200 palette indices, and the
// 256 DAC entries in the PLTE chunk (6-bit components scaled to 8 bits). Returns false
// with a reason when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const Picture& picture, std::string* why);
// The same into a file opened for writing, which it closes; `path` names it in the reason.
bool WriteIndexedPng(FILE* out, const std::string& path, const Picture& picture, std::string* why);

}  // namespace hosted
