// Key presses as the PC keyboard BIOS turns them into keystrokes, the same for every
// front end (the window, the web page).
//
// A key is named by its place on the keyboard: its USB HID usage (page 07h), which is
// what SDL's scancodes and the browser's KeyboardEvent.code both stand for.
//
// A keystroke is the word that the BIOS keyboard interrupt puts in its queue: the key's
// scan code (set 1) in the high byte, the character in the low byte. The character is
// taken from the key's place on a US keyboard, as a BIOS without a keyboard driver does,
// not from the host's layout. Alt is looked at first, then Ctrl, then Shift; Caps Lock
// turns Shift round for the letters, Num Lock for the keypad's digits. Keys and
// combinations that the BIOS queues nothing for give nothing here either.
#pragma once
#include <stdint.h>

namespace hosted {

// The keys that give keystrokes or actions, by their USB HID usage.
enum class KeyPlace : uint16_t {
  kA = 0x04, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  k1 = 0x1E, k2, k3, k4, k5, k6, k7, k8, k9, k0,
  kReturn = 0x28, kEscape, kBackspace, kTab, kSpace, kMinus, kEquals, kLeftBracket,
  kRightBracket, kBackslash, kNonUsHash, kSemicolon, kApostrophe, kGrave, kComma, kPeriod,
  kSlash,
  kF1 = 0x3A, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kPrintScreen = 0x46, kScrollLock, kPause, kInsert, kHome, kPageUp, kDelete, kEnd,
  kPageDown, kRight, kLeft, kDown, kUp,
  kKeypadDivide = 0x54, kKeypadMultiply, kKeypadMinus, kKeypadPlus, kKeypadEnter,
  kKeypad1, kKeypad2, kKeypad3, kKeypad4, kKeypad5, kKeypad6, kKeypad7, kKeypad8,
  kKeypad9, kKeypad0, kKeypadPeriod,
  kNonUsBackslash = 0x64,
  kSysReq = 0x9A,
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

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
  KeyPlace key;
  Group group;
  uint16_t normal, shift, ctrl, alt;
};

constexpr KeyRow Letter(KeyPlace key, uint8_t scan, char letter) {
  const auto s = static_cast<uint16_t>(scan << 8);
  return {key, Group::kLetter, static_cast<uint16_t>(s | static_cast<uint8_t>(letter)),
          static_cast<uint16_t>(s | static_cast<uint8_t>(letter - 'a' + 'A')),
          static_cast<uint16_t>(s | static_cast<uint8_t>(letter - 'a' + 1)), s};
}

constexpr KeyRow Function(KeyPlace key, int n) {  // F1 to F10
  return {key, Group::kPlain, static_cast<uint16_t>((0x3B + n - 1) << 8),
          static_cast<uint16_t>((0x54 + n - 1) << 8), static_cast<uint16_t>((0x5E + n - 1) << 8),
          static_cast<uint16_t>((0x68 + n - 1) << 8)};
}

// clang-format off
constexpr KeyRow kKeyRows[] = {
    {KeyPlace::kEscape,         Group::kPlain, 0x011B, 0x011B, 0x011B, 0x0100},
    {KeyPlace::k1,              Group::kPlain, 0x0231, 0x0221, kNone,  0x7800},
    {KeyPlace::k2,              Group::kPlain, 0x0332, 0x0340, 0x0300, 0x7900},
    {KeyPlace::k3,              Group::kPlain, 0x0433, 0x0423, kNone,  0x7A00},
    {KeyPlace::k4,              Group::kPlain, 0x0534, 0x0524, kNone,  0x7B00},
    {KeyPlace::k5,              Group::kPlain, 0x0635, 0x0625, kNone,  0x7C00},
    {KeyPlace::k6,              Group::kPlain, 0x0736, 0x075E, 0x071E, 0x7D00},
    {KeyPlace::k7,              Group::kPlain, 0x0837, 0x0826, kNone,  0x7E00},
    {KeyPlace::k8,              Group::kPlain, 0x0938, 0x092A, kNone,  0x7F00},
    {KeyPlace::k9,              Group::kPlain, 0x0A39, 0x0A28, kNone,  0x8000},
    {KeyPlace::k0,              Group::kPlain, 0x0B30, 0x0B29, kNone,  0x8100},
    {KeyPlace::kMinus,          Group::kPlain, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {KeyPlace::kEquals,         Group::kPlain, 0x0D3D, 0x0D2B, kNone,  0x8300},
    {KeyPlace::kBackspace,      Group::kPlain, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {KeyPlace::kTab,            Group::kPlain, 0x0F09, 0x0F00, 0x9400, 0xA500},
    Letter(KeyPlace::kQ, 0x10, 'q'), Letter(KeyPlace::kW, 0x11, 'w'),
    Letter(KeyPlace::kE, 0x12, 'e'), Letter(KeyPlace::kR, 0x13, 'r'),
    Letter(KeyPlace::kT, 0x14, 't'), Letter(KeyPlace::kY, 0x15, 'y'),
    Letter(KeyPlace::kU, 0x16, 'u'), Letter(KeyPlace::kI, 0x17, 'i'),
    Letter(KeyPlace::kO, 0x18, 'o'), Letter(KeyPlace::kP, 0x19, 'p'),
    {KeyPlace::kLeftBracket,    Group::kPlain, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {KeyPlace::kRightBracket,   Group::kPlain, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {KeyPlace::kReturn,         Group::kPlain, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    Letter(KeyPlace::kA, 0x1E, 'a'), Letter(KeyPlace::kS, 0x1F, 's'),
    Letter(KeyPlace::kD, 0x20, 'd'), Letter(KeyPlace::kF, 0x21, 'f'),
    Letter(KeyPlace::kG, 0x22, 'g'), Letter(KeyPlace::kH, 0x23, 'h'),
    Letter(KeyPlace::kJ, 0x24, 'j'), Letter(KeyPlace::kK, 0x25, 'k'),
    Letter(KeyPlace::kL, 0x26, 'l'),
    {KeyPlace::kSemicolon,      Group::kPlain, 0x273B, 0x273A, kNone,  0x2700},
    {KeyPlace::kApostrophe,     Group::kPlain, 0x2827, 0x2822, kNone,  0x2800},
    {KeyPlace::kGrave,          Group::kPlain, 0x2960, 0x297E, kNone,  0x2900},
    {KeyPlace::kBackslash,      Group::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {KeyPlace::kNonUsHash,      Group::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    Letter(KeyPlace::kZ, 0x2C, 'z'), Letter(KeyPlace::kX, 0x2D, 'x'),
    Letter(KeyPlace::kC, 0x2E, 'c'), Letter(KeyPlace::kV, 0x2F, 'v'),
    Letter(KeyPlace::kB, 0x30, 'b'), Letter(KeyPlace::kN, 0x31, 'n'),
    Letter(KeyPlace::kM, 0x32, 'm'),
    {KeyPlace::kComma,          Group::kPlain, 0x332C, 0x333C, kNone,  0x3300},
    {KeyPlace::kPeriod,         Group::kPlain, 0x342E, 0x343E, kNone,  0x3400},
    {KeyPlace::kSlash,          Group::kPlain, 0x352F, 0x353F, kNone,  0x3500},
    {KeyPlace::kKeypadMultiply, Group::kPlain, 0x372A, 0x372A, 0x9600, 0x3700},
    {KeyPlace::kSpace,          Group::kPlain, 0x3920, 0x3920, 0x3920, 0x3920},
    Function(KeyPlace::kF1, 1), Function(KeyPlace::kF2, 2), Function(KeyPlace::kF3, 3),
    Function(KeyPlace::kF4, 4), Function(KeyPlace::kF5, 5), Function(KeyPlace::kF6, 6),
    Function(KeyPlace::kF7, 7), Function(KeyPlace::kF8, 8), Function(KeyPlace::kF9, 9),
    Function(KeyPlace::kF10, 10),
    {KeyPlace::kF11,            Group::kPlain, 0x8500, 0x8700, 0x8900, 0x8B00},
    {KeyPlace::kF12,            Group::kPlain, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The 102nd key of an international keyboard.
    {KeyPlace::kNonUsBackslash, Group::kPlain, 0x565C, 0x567C, kNone, kNone},
    // The keypad: the cursor keys, or digits with Num Lock (or Shift).
    {KeyPlace::kKeypad7,        Group::kKeypad, 0x4700, 0x4737, 0x7700, kNone},
    {KeyPlace::kKeypad8,        Group::kKeypad, 0x4800, 0x4838, 0x8D00, kNone},
    {KeyPlace::kKeypad9,        Group::kKeypad, 0x4900, 0x4939, 0x8400, kNone},
    {KeyPlace::kKeypadMinus,    Group::kPlain,  0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {KeyPlace::kKeypad4,        Group::kKeypad, 0x4B00, 0x4B34, 0x7300, kNone},
    {KeyPlace::kKeypad5,        Group::kKeypad, 0x4C00, 0x4C35, 0x8F00, kNone},
    {KeyPlace::kKeypad6,        Group::kKeypad, 0x4D00, 0x4D36, 0x7400, kNone},
    {KeyPlace::kKeypadPlus,     Group::kPlain,  0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {KeyPlace::kKeypad1,        Group::kKeypad, 0x4F00, 0x4F31, 0x7500, kNone},
    {KeyPlace::kKeypad2,        Group::kKeypad, 0x5000, 0x5032, 0x9100, kNone},
    {KeyPlace::kKeypad3,        Group::kKeypad, 0x5100, 0x5133, 0x7600, kNone},
    {KeyPlace::kKeypad0,        Group::kKeypad, 0x5200, 0x5230, 0x9200, kNone},
    {KeyPlace::kKeypadPeriod,   Group::kKeypad, 0x5300, 0x532E, 0x9300, kNone},
    {KeyPlace::kKeypadEnter,    Group::kPlain,  0xE00D, 0xE00D, 0xE00A, 0xA600},
    {KeyPlace::kKeypadDivide,   Group::kPlain,  0xE02F, 0xE02F, 0x9500, 0xA400},
    // The separate cursor block of the enhanced keyboard: character E0h.
    {KeyPlace::kHome,           Group::kPlain, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {KeyPlace::kUp,             Group::kPlain, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {KeyPlace::kPageUp,         Group::kPlain, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {KeyPlace::kLeft,           Group::kPlain, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {KeyPlace::kRight,          Group::kPlain, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {KeyPlace::kEnd,            Group::kPlain, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {KeyPlace::kDown,           Group::kPlain, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {KeyPlace::kPageDown,       Group::kPlain, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {KeyPlace::kInsert,         Group::kPlain, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {KeyPlace::kDelete,         Group::kPlain, 0x53E0, 0x53E0, 0x93E0, 0xA300},
};
// clang-format on

}  // namespace key_map_detail

// What a key press does. Shift, Ctrl, Alt, the lock keys and Pause alone (and the host's
// own keys) give nothing; Print Screen asks for a screenshot. `layout_letter` is the
// lower-case letter that the host's layout puts on the key (0 for none): Ctrl with the
// key that is C there is Ctrl+C too.
constexpr KeyAction MapKey(KeyPlace key, KeyModifiers m, char layout_letter = 0) {
  using namespace key_map_detail;
  const bool enter = key == KeyPlace::kReturn || key == KeyPlace::kKeypadEnter;
  if (m.alt && enter) return {KeyAction::kToggleFullScreen, 0};
  if (key == KeyPlace::kPrintScreen || key == KeyPlace::kSysReq) return {KeyAction::kScreenshot, 0};
  if (m.ctrl && !m.alt && (key == KeyPlace::kC || layout_letter == 'c' || key == KeyPlace::kPause)) {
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

}  // namespace hosted
