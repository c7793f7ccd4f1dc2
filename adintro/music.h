// The intro's background music: the FM module held in the program, played by FmPlayer.
//
// The module is composed in intro_tune.fmod.txt (instruments with named fields, patterns
// in tracker notation) and turned into IntroModule at build time by fm-module-compiler:
// 6195 bytes of module (twelve instruments, the order list, four patterns) followed by
// 13 zero bytes, on a 16-byte boundary. The player reads it in place for as long as it
// plays; nothing ever writes it.
#pragma once
#include <stdint.h>

#include "platform/fm_player.h"

constexpr uint16_t IntroModuleBytes = 6208;
alignas(16) extern const uint8_t IntroModule[IntroModuleBytes];
