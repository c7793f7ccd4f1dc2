// Key presses in the window as the PC keyboard BIOS turns them into keystrokes.
//
// A keystroke is the word that the BIOS keyboard interrupt puts in its queue: the key's
// scan code (set 1) in the high byte, the character in the low byte. The character is
// taken from the key's place on a US keyboard, as a BIOS without a keyboard driver does,
// not from the host's layout. Alt is looked at first, then Ctrl, then Shift; Caps Lock
// turns Shift round for the letters, Num Lock for the keypad's digits. Keys and
// combinations that the BIOS queues nothing for give nothing here either.
#pragma once
#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <stdint.h>

namespace hosted::live {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

inline KeyModifiers ModifiersFrom(uint16_t sdl_mod) {
  KeyModifiers m;
  m.shift = (sdl_mod & KMOD_SHIFT) != 0;
  m.ctrl = (sdl_mod & KMOD_CTRL) != 0;
  m.alt = (sdl_mod & (KMOD_ALT | KMOD_MODE)) != 0;
  m.caps_lock = (sdl_mod & KMOD_CAPS) != 0;
  m.num_lock = (sdl_mod & KMOD_NUM) != 0;
  return m;
}

struct KeyAction {
  enum Kind : uint8_t {
    kNothing,           // a modifier, a lock key, or a combination without a keystroke
    kKeystroke,         // push `keystroke`
    kCtrlBreak,         // Ctrl+C or Ctrl+Break
    kToggleFullScreen,  // Alt+Enter
    kScreenshot,        // Print Screen, with any modifiers: a PC queued no keystroke for it
  };
  Kind kind = kNothing;
  uint16_t keystroke = 0;

  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

namespace key_map_detail {

constexpr uint16_t kNone = 0xFFFF;

enum class Group : uint8_t {
  kPlain,   // the four columns as they stand
  kLetter,  // Caps Lock turns Shift round
  kKeypad,  // Num Lock turns Shift round; Alt with a keypad digit composes, queues nothing
};

struct KeyRow {
  SDL_Scancode key;
  Group group;
  uint16_t normal, shift, ctrl, alt;
};

constexpr KeyRow Letter(SDL_Scancode key, uint8_t scan, char letter) {
  const auto s = static_cast<uint16_t>(scan << 8);
  return {key, Group::kLetter, static_cast<uint16_t>(s | static_cast<uint8_t>(letter)),
          static_cast<uint16_t>(s | static_cast<uint8_t>(letter - 'a' + 'A')),
          static_cast<uint16_t>(s | static_cast<uint8_t>(letter - 'a' + 1)), s};
}

constexpr KeyRow Function(SDL_Scancode key, int n) {  // F1 to F10
  return {key, Group::kPlain, static_cast<uint16_t>((0x3B + n - 1) << 8),
          static_cast<uint16_t>((0x54 + n - 1) << 8), static_cast<uint16_t>((0x5E + n - 1) << 8),
          static_cast<uint16_t>((0x68 + n - 1) << 8)};
}

// clang-format off
constexpr KeyRow kKeyRows[] = {
    {SDL_SCANCODE_ESCAPE,       Group::kPlain, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_1,            Group::kPlain, 0x0231, 0x0221, kNone,  0x7800},
    {SDL_SCANCODE_2,            Group::kPlain, 0x0332, 0x0340, 0x0300, 0x7900},
    {SDL_SCANCODE_3,            Group::kPlain, 0x0433, 0x0423, kNone,  0x7A00},
    {SDL_SCANCODE_4,            Group::kPlain, 0x0534, 0x0524, kNone,  0x7B00},
    {SDL_SCANCODE_5,            Group::kPlain, 0x0635, 0x0625, kNone,  0x7C00},
    {SDL_SCANCODE_6,            Group::kPlain, 0x0736, 0x075E, 0x071E, 0x7D00},
    {SDL_SCANCODE_7,            Group::kPlain, 0x0837, 0x0826, kNone,  0x7E00},
    {SDL_SCANCODE_8,            Group::kPlain, 0x0938, 0x092A, kNone,  0x7F00},
    {SDL_SCANCODE_9,            Group::kPlain, 0x0A39, 0x0A28, kNone,  0x8000},
    {SDL_SCANCODE_0,            Group::kPlain, 0x0B30, 0x0B29, kNone,  0x8100},
    {SDL_SCANCODE_MINUS,        Group::kPlain, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {SDL_SCANCODE_EQUALS,       Group::kPlain, 0x0D3D, 0x0D2B, kNone,  0x8300},
    {SDL_SCANCODE_BACKSPACE,    Group::kPlain, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB,          Group::kPlain, 0x0F09, 0x0F00, 0x9400, 0xA500},
    Letter(SDL_SCANCODE_Q, 0x10, 'q'), Letter(SDL_SCANCODE_W, 0x11, 'w'),
    Letter(SDL_SCANCODE_E, 0x12, 'e'), Letter(SDL_SCANCODE_R, 0x13, 'r'),
    Letter(SDL_SCANCODE_T, 0x14, 't'), Letter(SDL_SCANCODE_Y, 0x15, 'y'),
    Letter(SDL_SCANCODE_U, 0x16, 'u'), Letter(SDL_SCANCODE_I, 0x17, 'i'),
    Letter(SDL_SCANCODE_O, 0x18, 'o'), Letter(SDL_SCANCODE_P, 0x19, 'p'),
    {SDL_SCANCODE_LEFTBRACKET,  Group::kPlain, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {SDL_SCANCODE_RIGHTBRACKET, Group::kPlain, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {SDL_SCANCODE_RETURN,       Group::kPlain, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    Letter(SDL_SCANCODE_A, 0x1E, 'a'), Letter(SDL_SCANCODE_S, 0x1F, 's'),
    Letter(SDL_SCANCODE_D, 0x20, 'd'), Letter(SDL_SCANCODE_F, 0x21, 'f'),
    Letter(SDL_SCANCODE_G, 0x22, 'g'), Letter(SDL_SCANCODE_H, 0x23, 'h'),
    Letter(SDL_SCANCODE_J, 0x24, 'j'), Letter(SDL_SCANCODE_K, 0x25, 'k'),
    Letter(SDL_SCANCODE_L, 0x26, 'l'),
    {SDL_SCANCODE_SEMICOLON,    Group::kPlain, 0x273B, 0x273A, kNone,  0x2700},
    {SDL_SCANCODE_APOSTROPHE,   Group::kPlain, 0x2827, 0x2822, kNone,  0x2800},
    {SDL_SCANCODE_GRAVE,        Group::kPlain, 0x2960, 0x297E, kNone,  0x2900},
    {SDL_SCANCODE_BACKSLASH,    Group::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {SDL_SCANCODE_NONUSHASH,    Group::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    Letter(SDL_SCANCODE_Z, 0x2C, 'z'), Letter(SDL_SCANCODE_X, 0x2D, 'x'),
    Letter(SDL_SCANCODE_C, 0x2E, 'c'), Letter(SDL_SCANCODE_V, 0x2F, 'v'),
    Letter(SDL_SCANCODE_B, 0x30, 'b'), Letter(SDL_SCANCODE_N, 0x31, 'n'),
    Letter(SDL_SCANCODE_M, 0x32, 'm'),
    {SDL_SCANCODE_COMMA,        Group::kPlain, 0x332C, 0x333C, kNone,  0x3300},
    {SDL_SCANCODE_PERIOD,       Group::kPlain, 0x342E, 0x343E, kNone,  0x3400},
    {SDL_SCANCODE_SLASH,        Group::kPlain, 0x352F, 0x353F, kNone,  0x3500},
    {SDL_SCANCODE_KP_MULTIPLY,  Group::kPlain, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDL_SCANCODE_SPACE,        Group::kPlain, 0x3920, 0x3920, 0x3920, 0x3920},
    Function(SDL_SCANCODE_F1, 1), Function(SDL_SCANCODE_F2, 2), Function(SDL_SCANCODE_F3, 3),
    Function(SDL_SCANCODE_F4, 4), Function(SDL_SCANCODE_F5, 5), Function(SDL_SCANCODE_F6, 6),
    Function(SDL_SCANCODE_F7, 7), Function(SDL_SCANCODE_F8, 8), Function(SDL_SCANCODE_F9, 9),
    Function(SDL_SCANCODE_F10, 10),
    {SDL_SCANCODE_F11,          Group::kPlain, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12,          Group::kPlain, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The 102nd key of an international keyboard.
    {SDL_SCANCODE_NONUSBACKSLASH, Group::kPlain, 0x565C, 0x567C, kNone, kNone},
    // The keypad: the cursor keys, or digits with Num Lock (or Shift).
    {SDL_SCANCODE_KP_7,         Group::kKeypad, 0x4700, 0x4737, 0x7700, kNone},
    {SDL_SCANCODE_KP_8,         Group::kKeypad, 0x4800, 0x4838, 0x8D00, kNone},
    {SDL_SCANCODE_KP_9,         Group::kKeypad, 0x4900, 0x4939, 0x8400, kNone},
    {SDL_SCANCODE_KP_MINUS,     Group::kPlain,  0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDL_SCANCODE_KP_4,         Group::kKeypad, 0x4B00, 0x4B34, 0x7300, kNone},
    {SDL_SCANCODE_KP_5,         Group::kKeypad, 0x4C00, 0x4C35, 0x8F00, kNone},
    {SDL_SCANCODE_KP_6,         Group::kKeypad, 0x4D00, 0x4D36, 0x7400, kNone},
    {SDL_SCANCODE_KP_PLUS,      Group::kPlain,  0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {SDL_SCANCODE_KP_1,         Group::kKeypad, 0x4F00, 0x4F31, 0x7500, kNone},
    {SDL_SCANCODE_KP_2,         Group::kKeypad, 0x5000, 0x5032, 0x9100, kNone},
    {SDL_SCANCODE_KP_3,         Group::kKeypad, 0x5100, 0x5133, 0x7600, kNone},
    {SDL_SCANCODE_KP_0,         Group::kKeypad, 0x5200, 0x5230, 0x9200, kNone},
    {SDL_SCANCODE_KP_PERIOD,    Group::kKeypad, 0x5300, 0x532E, 0x9300, kNone},
    {SDL_SCANCODE_KP_ENTER,     Group::kPlain,  0xE00D, 0xE00D, 0xE00A, 0xA600},
    {SDL_SCANCODE_KP_DIVIDE,    Group::kPlain,  0xE02F, 0xE02F, 0x9500, 0xA400},
    // The separate cursor block of the enhanced keyboard: character E0h.
    {SDL_SCANCODE_HOME,         Group::kPlain, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {SDL_SCANCODE_UP,           Group::kPlain, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {SDL_SCANCODE_PAGEUP,       Group::kPlain, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {SDL_SCANCODE_LEFT,         Group::kPlain, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {SDL_SCANCODE_RIGHT,        Group::kPlain, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {SDL_SCANCODE_END,          Group::kPlain, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {SDL_SCANCODE_DOWN,         Group::kPlain, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {SDL_SCANCODE_PAGEDOWN,     Group::kPlain, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {SDL_SCANCODE_INSERT,       Group::kPlain, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {SDL_SCANCODE_DELETE,       Group::kPlain, 0x53E0, 0x53E0, 0x93E0, 0xA300},
};
// clang-format on

}  // namespace key_map_detail

// What a key press in the window does. Shift, Ctrl, Alt, the lock keys and Pause alone
// (and the host's own keys) give nothing; Print Screen saves a screenshot. `symbol` is what the host's
// layout makes of the key: Ctrl with the key that is C there is Ctrl+C too.
inline KeyAction MapKey(SDL_Scancode key, KeyModifiers m, SDL_Keycode symbol = SDLK_UNKNOWN) {
  using namespace key_map_detail;
  const bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
  if (m.alt && enter) return {KeyAction::kToggleFullScreen, 0};
  if (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_SYSREQ) return {KeyAction::kScreenshot, 0};
  if (m.ctrl && !m.alt && (key == SDL_SCANCODE_C || symbol == SDLK_c || key == SDL_SCANCODE_PAUSE)) {
    return {KeyAction::kCtrlBreak, 0};
  }
  for (const KeyRow& row : kKeyRows) {
    if (row.key != key) continue;
    uint16_t keystroke;
    if (m.alt) {
      keystroke = row.alt;
    } else if (m.ctrl) {
      keystroke = row.ctrl;
    } else {
      bool shifted = m.shift;
      if (row.group == Group::kLetter) shifted = shifted != m.caps_lock;
      if (row.group == Group::kKeypad) shifted = shifted != m.num_lock;
      keystroke = shifted ? row.shift : row.normal;
    }
    if (keystroke == kNone) return {};
    return {KeyAction::kKeystroke, keystroke};
  }
  return {};
}

}  // namespace hosted::live
