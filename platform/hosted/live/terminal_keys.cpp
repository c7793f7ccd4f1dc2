/*
 * Turns the bytes a terminal sends back into key presses: each character or escape sequence
 * becomes a key place with modifiers, and MapKey decides what that press does. DecodeTerminalKeys
 * walks the buffer and sends single bytes through ActionOfByte and sequences through KeyOfSequence
 * and ModifiersOfParameter. Nothing is remembered between calls: an unfinished sequence is left
 * unconsumed, and the caller must offer it again with the bytes that follow.
 */
#include "platform/hosted/live/terminal_keys.h"

namespace hosted::live {

namespace {

constexpr uint8_t kEsc = 0x1B;

struct Key {
  KeyPlace place;
  bool shift;
};

// The key of a printable ASCII character on a US keyboard, and whether Shift is down.
bool KeyOfCharacter(uint8_t c, Key* key) {
  if (c >= 'a' && c <= 'z') {
    *key = {static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::kA) + (c - 'a')), false};
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *key = {static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::kA) + (c - 'A')), true};
    return true;
  }
  // The digit 0 is not in this run: its place does not come before that of 1, so it has a row in
  // the table below.
  if (c >= '1' && c <= '9') {
    *key = {static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::k1) + (c - '1')), false};
    return true;
  }
  struct Row {
    char normal, shifted;
    KeyPlace place;
  };
  // A normal character of 0 marks the digits whose unshifted form was handled above. Those rows
  // would also match a zero byte, so callers must pass printable characters only.
  static constexpr Row kRows[] = {
      {'0', ')', KeyPlace::k0},          {'-', '_', KeyPlace::kMinus},       {'=', '+', KeyPlace::kEquals},
      {'[', '{', KeyPlace::kLeftBracket}, {']', '}', KeyPlace::kRightBracket}, {'\\', '|', KeyPlace::kBackslash},
      {';', ':', KeyPlace::kSemicolon},  {'\'', '"', KeyPlace::kApostrophe}, {'`', '~', KeyPlace::kGrave},
      {',', '<', KeyPlace::kComma},      {'.', '>', KeyPlace::kPeriod},      {'/', '?', KeyPlace::kSlash},
      {' ', ' ', KeyPlace::kSpace},      {0, '!', KeyPlace::k1},             {0, '@', KeyPlace::k2},
      {0, '#', KeyPlace::k3},            {0, '$', KeyPlace::k4},             {0, '%', KeyPlace::k5},
      {0, '^', KeyPlace::k6},            {0, '&', KeyPlace::k7},             {0, '*', KeyPlace::k8},
      {0, '(', KeyPlace::k9},
  };
  for (const Row& row : kRows) {
    if (c == static_cast<uint8_t>(row.normal)) {
      *key = {row.place, false};
      return true;
    }
    if (c == static_cast<uint8_t>(row.shifted)) {
      *key = {row.place, true};
      return true;
    }
  }
  return false;
}

// A byte on its own: a character, or a control character (Ctrl with a key, or Enter,
// Tab, Backspace). Nothing for the bytes outside ASCII.
KeyAction ActionOfByte(uint8_t c, bool alt) {
  KeyModifiers m;
  m.alt = alt;
  // These come before the Ctrl range below because they share its codes: Ctrl-M and Ctrl-J arrive
  // as Enter, Ctrl-I as Tab and Ctrl-H as Backspace.
  switch (c) {
    case '\r':
    case '\n':
      return MapKey(KeyPlace::kReturn, m);
    case '\t':
      return MapKey(KeyPlace::kTab, m);
    case 0x7F:
    case 0x08:
      return MapKey(KeyPlace::kBackspace, m);
    case kEsc:
      return MapKey(KeyPlace::kEscape, m);
    default:
      break;
  }
  Key key{};
  // The lower bound keeps byte 0 from matching a table row as a plain 1; it goes on to become Ctrl
  // with 2.
  if (c >= 0x20 && c < 0x7F && KeyOfCharacter(c, &key)) {
    m.shift = key.shift;
    return MapKey(key.place, m);
  }
  m.ctrl = true;
  // Ctrl with a letter sends the letter's number in the alphabet: 0x1A is 26, so kA + 25, the Z
  // key.
  if (c >= 0x01 && c <= 0x1A) return MapKey(static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::kA) + (c - 1)), m);
  switch (c) {
    case 0x00: return MapKey(KeyPlace::k2, m);
    case 0x1C: return MapKey(KeyPlace::kBackslash, m);
    case 0x1D: return MapKey(KeyPlace::kRightBracket, m);
    case 0x1E: return MapKey(KeyPlace::k6, m);
    case 0x1F: return MapKey(KeyPlace::kMinus, m);
    default: return {};
  }
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
KeyModifiers ModifiersOfParameter(int parameter) {
  KeyModifiers m;
  // A missing parameter (0) and 1 both mean no modifiers. 6 gives bits 5, which is Shift with
  // Ctrl.
  const int bits = parameter > 1 ? parameter - 1 : 0;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

// The key of a sequence's final byte (ESC [ A, ESC O P, ...), or of its number before
// '~' (ESC [ 3 ~).
bool KeyOfSequence(uint8_t final_byte, int number, KeyPlace* place) {
  // A letter names the key by itself and the number is ignored, so ESC [ 1 ; 5 A is still Up. Only
  // '~' goes on to the number.
  switch (final_byte) {
    case 'A': *place = KeyPlace::kUp; return true;
    case 'B': *place = KeyPlace::kDown; return true;
    case 'C': *place = KeyPlace::kRight; return true;
    case 'D': *place = KeyPlace::kLeft; return true;
    case 'H': *place = KeyPlace::kHome; return true;
    case 'F': *place = KeyPlace::kEnd; return true;
    case 'P': *place = KeyPlace::kF1; return true;
    case 'Q': *place = KeyPlace::kF2; return true;
    case 'R': *place = KeyPlace::kF3; return true;
    case 'S': *place = KeyPlace::kF4; return true;
    case 'Z': *place = KeyPlace::kTab; return true;  // Shift+Tab
    case '~': break;
    default: return false;
  }
  // The numbers skip 16 and 22, so the function keys need separate runs: 15 is F1 + 4 = F5, and 20
  // is F6 + 3 = F9.
  switch (number) {
    case 1: case 7: *place = KeyPlace::kHome; return true;
    case 2: *place = KeyPlace::kInsert; return true;
    case 3: *place = KeyPlace::kDelete; return true;
    case 4: case 8: *place = KeyPlace::kEnd; return true;
    case 5: *place = KeyPlace::kPageUp; return true;
    case 6: *place = KeyPlace::kPageDown; return true;
    case 11: case 12: case 13: case 14: case 15:
      *place = static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::kF1) + (number - 11));
      return true;
    case 17: case 18: case 19: case 20: case 21:
      *place = static_cast<KeyPlace>(static_cast<uint16_t>(KeyPlace::kF6) + (number - 17));
      return true;
    case 23: *place = KeyPlace::kF11; return true;
    case 24: *place = KeyPlace::kF12; return true;
    default: return false;
  }
}

void Add(const KeyAction& action, std::vector<KeyAction>* actions) {
  if (action.kind != KeyAction::kNothing) actions->push_back(action);
}

}  // namespace

// Appends to `actions` and returns how many bytes were used. With `complete` set no more bytes are
// expected, and the whole buffer is used; without it, the result may stop at an ESC whose sequence
// is unfinished.
size_t DecodeTerminalKeys(const uint8_t* bytes, size_t length, bool complete, std::vector<KeyAction>* actions) {
  size_t at = 0;
  while (at < length) {
    const uint8_t c = bytes[at];
    if (c != kEsc) {
      Add(ActionOfByte(c, false), actions);
      ++at;
      continue;
    }
    if (at + 1 >= length) {  // ESC last: the Esc key, or the start of a sequence to come
      if (!complete) return at;
      Add(ActionOfByte(kEsc, false), actions);
      ++at;
      continue;
    }
    const uint8_t kind = bytes[at + 1];
    if (kind != '[' && kind != 'O') {
      // ESC before a character: Alt with its key, as terminals send Alt.
      Add(ActionOfByte(kind, true), actions);
      at += 2;
      continue;
    }
    // ESC [ parameters final, or ESC O final.
    size_t end = at + 2;
    // The first two parameters are kept and later ones skipped; an empty one stays 0. `count` is
    // the number of semicolons, so ESC [ 1 ; 5 A gives 1 and 5 with a count of 1.
    int numbers[2] = {0, 0};
    int count = 0;
    while (end < length && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      if (bytes[end] == ';') {
        ++count;
      } else if (count < 2) {
        numbers[count] = numbers[count] * 10 + (bytes[end] - '0');
      }
      ++end;
    }
    if (end >= length) {
      // Returns the place of the ESC, not of the missing byte, so that the next call reads the
      // sequence from its start.
      if (!complete) return at;
      at = length;  // cut off for good: dropped
      break;
    }
    const uint8_t final_byte = bytes[end];
    KeyPlace place{};
    if (KeyOfSequence(final_byte, numbers[0], &place)) {
      // The modifiers are the second parameter, or the only one after ESC O: both ESC [ 1 ; 5 P
      // and ESC O 5 P are Ctrl+F1. In ESC [ 3 ~ the lone 3 names the key, so it must not be read
      // as modifiers.
      KeyModifiers m = ModifiersOfParameter(count >= 1 ? numbers[1] : (kind == 'O' ? numbers[0] : 0));
      // The final Z itself means Shift+Tab, even without a modifier parameter.
      if (final_byte == 'Z') m.shift = true;
      Add(MapKey(place, m), actions);
    }
    // An unknown sequence is passed over together with its final byte, so that its characters are
    // not taken for typed ones.
    at = end + 1;
  }
  return at;
}

}  // namespace hosted::live
