// SDL's key presses for the shared key map (platform/hosted/front/key_map.h).
#pragma once
#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <stdint.h>

#include "platform/hosted/front/key_map.h"

namespace hosted::live {

// SDL's scancodes are the USB HID usages of the keyboard page, as the key map's places.
static_assert(static_cast<int>(KeyPlace::kA) == SDL_SCANCODE_A && static_cast<int>(KeyPlace::k1) == SDL_SCANCODE_1 &&
              static_cast<int>(KeyPlace::kReturn) == SDL_SCANCODE_RETURN &&
              static_cast<int>(KeyPlace::kSlash) == SDL_SCANCODE_SLASH &&
              static_cast<int>(KeyPlace::kF1) == SDL_SCANCODE_F1 &&
              static_cast<int>(KeyPlace::kUp) == SDL_SCANCODE_UP &&
              static_cast<int>(KeyPlace::kKeypadDivide) == SDL_SCANCODE_KP_DIVIDE &&
              static_cast<int>(KeyPlace::kKeypadPeriod) == SDL_SCANCODE_KP_PERIOD &&
              static_cast<int>(KeyPlace::kNonUsBackslash) == SDL_SCANCODE_NONUSBACKSLASH &&
              static_cast<int>(KeyPlace::kSysReq) == SDL_SCANCODE_SYSREQ);

inline KeyModifiers ModifiersFrom(uint16_t sdl_mod) {
  KeyModifiers m;
  m.shift = (sdl_mod & KMOD_SHIFT) != 0;
  m.ctrl = (sdl_mod & KMOD_CTRL) != 0;
  m.alt = (sdl_mod & (KMOD_ALT | KMOD_MODE)) != 0;
  m.caps_lock = (sdl_mod & KMOD_CAPS) != 0;
  m.num_lock = (sdl_mod & KMOD_NUM) != 0;
  return m;
}

// What a key press in the window does; `symbol` is what the host's layout makes of it.
inline KeyAction MapSdlKey(SDL_Scancode key, KeyModifiers m, SDL_Keycode symbol = SDLK_UNKNOWN) {
  const char letter = symbol >= SDLK_a && symbol <= SDLK_z ? static_cast<char>(symbol) : 0;
  return MapKey(static_cast<KeyPlace>(key), m, letter);
}

}  // namespace hosted::live
