// The code that every front end shares (platform/hosted/front/): the key map from a
// key's place to the BIOS keystroke, where the picture goes on the host's screen, and the
// picture as an indexed-colour PNG. Nothing here needs a window.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosted/front/indexed_png.h"
#include "platform/hosted/front/key_map.h"
#include "platform/hosted/front/picture_layout.h"

namespace hosted {
namespace {

// ---- keys -------------------------------------------------------------------------------

// The modifier and lock keys' places, which the map gives nothing for.
constexpr KeyPlace kLeftCtrl{0xE0}, kLeftShift{0xE1}, kLeftAlt{0xE2}, kLeftGui{0xE3};
constexpr KeyPlace kRightCtrl{0xE4}, kRightShift{0xE5}, kRightAlt{0xE6};
constexpr KeyPlace kCapsLock{0x39}, kNumLock{0x53};

KeyModifiers Mods(const char* which) {
  KeyModifiers m;
  for (const char* p = which; *p; ++p) {
    switch (*p) {
      case 's': m.shift = true; break;
      case 'c': m.ctrl = true; break;
      case 'a': m.alt = true; break;
      case 'C': m.caps_lock = true; break;
      case 'N': m.num_lock = true; break;
      default: ADD_FAILURE() << "unknown modifier " << *p;
    }
  }
  return m;
}

struct KeyCase {
  KeyPlace key;
  const char* modifiers;  // s shift, c ctrl, a alt, C caps lock, N num lock
  uint16_t keystroke;
};

TEST(KeyMapTest, KeysGiveTheBiosKeystrokes) {
  const KeyCase cases[] = {
      // letters: Shift and Caps Lock turn each other round; Ctrl gives the control code
      {KeyPlace::kA, "", 0x1E61}, {KeyPlace::kA, "s", 0x1E41}, {KeyPlace::kA, "C", 0x1E41},
      {KeyPlace::kA, "sC", 0x1E61}, {KeyPlace::kA, "c", 0x1E01}, {KeyPlace::kA, "a", 0x1E00},
      {KeyPlace::kZ, "", 0x2C7A}, {KeyPlace::kM, "s", 0x324D}, {KeyPlace::kQ, "cs", 0x1011},
      // digits and punctuation; Caps Lock does not shift them
      {KeyPlace::k1, "", 0x0231}, {KeyPlace::k1, "s", 0x0221}, {KeyPlace::k1, "C", 0x0231},
      {KeyPlace::k2, "c", 0x0300}, {KeyPlace::k6, "c", 0x071E}, {KeyPlace::k0, "a", 0x8100},
      {KeyPlace::kMinus, "s", 0x0C5F}, {KeyPlace::kEquals, "a", 0x8300}, {KeyPlace::kSlash, "s", 0x353F},
      {KeyPlace::kGrave, "", 0x2960}, {KeyPlace::kApostrophe, "s", 0x2822},
      {KeyPlace::kLeftBracket, "c", 0x1A1B}, {KeyPlace::kBackslash, "s", 0x2B7C},
      // the named keys
      {KeyPlace::kReturn, "", 0x1C0D}, {KeyPlace::kReturn, "c", 0x1C0A}, {KeyPlace::kEscape, "", 0x011B},
      {KeyPlace::kSpace, "", 0x3920}, {KeyPlace::kSpace, "c", 0x3920}, {KeyPlace::kBackspace, "", 0x0E08},
      {KeyPlace::kBackspace, "c", 0x0E7F}, {KeyPlace::kTab, "", 0x0F09}, {KeyPlace::kTab, "s", 0x0F00},
      // function keys in their four banks
      {KeyPlace::kF1, "", 0x3B00}, {KeyPlace::kF1, "s", 0x5400}, {KeyPlace::kF10, "c", 0x6700},
      {KeyPlace::kF10, "a", 0x7100}, {KeyPlace::kF5, "", 0x3F00}, {KeyPlace::kF11, "", 0x8500},
      {KeyPlace::kF12, "s", 0x8800},
      // the cursor block (E0h) and the keypad (0, or digits with Num Lock)
      {KeyPlace::kUp, "", 0x48E0}, {KeyPlace::kLeft, "c", 0x73E0}, {KeyPlace::kHome, "a", 0x9700},
      {KeyPlace::kDelete, "", 0x53E0}, {KeyPlace::kPageDown, "s", 0x51E0}, {KeyPlace::kInsert, "", 0x52E0},
      {KeyPlace::kKeypad8, "", 0x4800}, {KeyPlace::kKeypad8, "N", 0x4838}, {KeyPlace::kKeypad8, "s", 0x4838},
      {KeyPlace::kKeypad8, "sN", 0x4800}, {KeyPlace::kKeypadPeriod, "N", 0x532E}, {KeyPlace::kKeypad7, "c", 0x7700},
      {KeyPlace::kKeypadEnter, "", 0xE00D}, {KeyPlace::kKeypadDivide, "", 0xE02F}, {KeyPlace::kKeypadMultiply, "", 0x372A},
      {KeyPlace::kKeypadMinus, "N", 0x4A2D},
  };
  for (const KeyCase& c : cases) {
    const KeyAction action = MapKey(c.key, Mods(c.modifiers));
    EXPECT_EQ(action.kind, KeyAction::kKeystroke) << "key " << static_cast<int>(c.key) << " with '" << c.modifiers << "'";
    EXPECT_EQ(action.keystroke, c.keystroke) << std::hex << "key " << static_cast<int>(c.key) << " with '" << c.modifiers
                                             << "' gave " << action.keystroke;
  }
}

TEST(KeyMapTest, ModifiersLocksAndUnusedCombinationsGiveNothing) {
  const std::pair<KeyPlace, const char*> cases[] = {
      {kLeftShift, ""},     {kRightShift, "s"},       {kLeftCtrl, "c"},
      {kRightCtrl, "c"},     {kLeftAlt, "a"},         {kRightAlt, "a"},
      {kCapsLock, "C"},  {kNumLock, "N"}, {KeyPlace::kScrollLock, ""},
      {kLeftGui, ""},       {KeyPlace::kPause, ""},
      {KeyPlace::k1, "c"},         {KeyPlace::kSemicolon, "c"},    {KeyPlace::kKeypad5, "a"},
  };
  for (const auto& [key, modifiers] : cases) {
    EXPECT_EQ(MapKey(key, Mods(modifiers)), KeyAction{}) << "key " << static_cast<int>(key) << " with '" << modifiers << "'";
  }
}

TEST(KeyMapTest, CtrlBreakFullScreenAndScreenshotAreNoKeystrokes) {
  EXPECT_EQ(MapKey(KeyPlace::kC, Mods("c")).kind, KeyAction::kCtrlBreak);
  EXPECT_EQ(MapKey(KeyPlace::kC, Mods("cs")).kind, KeyAction::kCtrlBreak);
  EXPECT_EQ(MapKey(KeyPlace::kPause, Mods("c")).kind, KeyAction::kCtrlBreak);
  // A layout that puts C elsewhere: Ctrl with its C is Ctrl+C; the key's own place is not.
  EXPECT_EQ(MapKey(KeyPlace::kI, Mods("c"), 'c').kind, KeyAction::kCtrlBreak);
  EXPECT_EQ(MapKey(KeyPlace::kC, Mods("c"), 'j').kind, KeyAction::kCtrlBreak);
  EXPECT_EQ(MapKey(KeyPlace::kI, Mods("c"), 'i'), (KeyAction{KeyAction::kKeystroke, 0x1709}));
  EXPECT_EQ(MapKey(KeyPlace::kC, Mods("")), (KeyAction{KeyAction::kKeystroke, 0x2E63}));
  EXPECT_EQ(MapKey(KeyPlace::kReturn, Mods("a")).kind, KeyAction::kToggleFullScreen);
  EXPECT_EQ(MapKey(KeyPlace::kKeypadEnter, Mods("a")).kind, KeyAction::kToggleFullScreen);
  for (const char* m : {"", "s", "c", "a"}) {
    EXPECT_EQ(MapKey(KeyPlace::kPrintScreen, Mods(m)).kind, KeyAction::kScreenshot) << m;
  }
}


// ---- the picture ------------------------------------------------------------------------

TEST(PictureLayoutTest, DacComponentsToEightBits) {
  EXPECT_EQ(DacTo8Bits(0), 0);
  EXPECT_EQ(DacTo8Bits(63), 255);
  EXPECT_EQ(DacTo8Bits(32), 130);
  EXPECT_EQ(DacTo8Bits(1), 4);
  EXPECT_EQ(DacToArgb({63, 32, 1}), 0xFFFF8204u);
}

TEST(PictureLayoutTest, FourToThreeRectangleAndIntegerFactors) {
  struct Case {
    int window_w, window_h;
    ViewRect rect;
    ScaleFactors factors;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}, {3, 4}},        // the default window: 3.6 rows a pixel rounds to 4
      {1920, 1080, {240, 0, 1440, 1080}, {5, 5}},  // bars left and right
      {800, 800, {0, 100, 800, 600}, {3, 3}},      // bars above and below
      {640, 480, {0, 0, 640, 480}, {2, 2}},
      {320, 240, {0, 0, 320, 240}, {1, 1}},
      {100, 75, {0, 0, 100, 75}, {1, 1}},  // smaller than the picture: never below 1
  };
  for (const Case& c : cases) {
    const ViewRect rect = LetterboxRect(c.window_w, c.window_h);
    EXPECT_EQ(rect, c.rect) << c.window_w << "x" << c.window_h << " gave " << rect.x << "," << rect.y << " "
                            << rect.w << "x" << rect.h;
    const ScaleFactors f = NearestIntegerFactors(rect);
    EXPECT_EQ(f, c.factors) << c.window_w << "x" << c.window_h << " gave " << f.x << "x" << f.y;
  }
  EXPECT_EQ(LetterboxRect(0, 720), ViewRect{});
}

TEST(PictureLayoutTest, LayoutsOfTheThreeScalings) {
  struct Case {
    Scaling scaling;
    int window_w, window_h;
    Layout layout;
  };
  const Case cases[] = {
      {Scaling::kSharp, 960, 720, {{0, 0, 960, 720}, {3, 4}}},
      {Scaling::kSharp, 2880, 2160, {{0, 0, 2880, 2160}, {9, 11}}},
      {Scaling::kSquare, 960, 720, {{0, 60, 960, 600}, {3, 3}}},  // 16:10, bars above and below
      {Scaling::kSquare, 1920, 1080, {{96, 0, 1728, 1080}, {5, 5}}},
      // Whole multiples only: the tallest that fits with pixels 0.96 to 1.5 times as tall
      // as wide, as near to 1.2 as whole multiples come; 5 x 6 (exactly 4:3) where there
      // is room.
      {Scaling::kInteger, 960, 720, {{0, 60, 960, 600}, {3, 3}}},
      {Scaling::kInteger, 1600, 1200, {{0, 0, 1600, 1200}, {5, 6}}},
      {Scaling::kInteger, 1920, 1080, {{320, 40, 1280, 1000}, {4, 5}}},
      {Scaling::kInteger, 3840, 2160, {{640, 80, 2560, 2000}, {8, 10}}},
      {Scaling::kInteger, 640, 1000, {{0, 200, 640, 600}, {2, 3}}},  // not 2 x 5: far too tall
      {Scaling::kInteger, 330, 210, {{5, 5, 320, 200}, {1, 1}}},
      {Scaling::kInteger, 300, 200, {{17, 0, 266, 200}, {1, 1}}},  // too small: the sharp layout, shrunk
  };
  for (const Case& c : cases) {
    const Layout got = LayoutFor(c.scaling, c.window_w, c.window_h);
    EXPECT_EQ(got, c.layout) << static_cast<int>(c.scaling) << " in " << c.window_w << "x" << c.window_h << ": "
                             << got.view.x << "," << got.view.y << " " << got.view.w << "x" << got.view.h << " by "
                             << got.factors.x << "x" << got.factors.y;
  }
}

// ---- the picture as a file ------------------------------------------------------------------

TEST(IndexedPngTest, HoldsThePixelsAndTheDacEntriesScaledToEightBits) {
  Picture picture;
  picture.mode = ModeGraphics320x200;
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 256; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(63 - i % 64), static_cast<uint8_t>(i / 4)};
  }
  const std::string path = ::testing::TempDir() + "front_end_test-picture.png";
  std::string why;
  ASSERT_TRUE(WriteIndexedPng(path, picture, &why)) << why;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  EXPECT_EQ(image.colormap_entries, 256u);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<uint8_t> indices(PNG_IMAGE_SIZE(image));
  std::vector<uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data())) << image.message;
  std::filesystem::remove(path);
  int wrong_pixels = 0, wrong_colours = 0;
  for (size_t i = 0; i < indices.size(); ++i) wrong_pixels += indices[i] != picture.pixels[i];
  for (int i = 0; i < 256; ++i) {
    const DacEntry& e = picture.palette[i];
    wrong_colours += colours[i * 3] != DacTo8Bits(e.red) || colours[i * 3 + 1] != DacTo8Bits(e.green) ||
                     colours[i * 3 + 2] != DacTo8Bits(e.blue);
  }
  EXPECT_EQ(wrong_pixels, 0);
  EXPECT_EQ(wrong_colours, 0);
}

TEST(IndexedPngTest, AFileThatCannotBeWrittenIsReportedByName) {
  const Picture picture;
  std::string why;
  EXPECT_FALSE(WriteIndexedPng("/nonexistent-folder/frame.png", picture, &why));
  EXPECT_NE(why.find("/nonexistent-folder/frame.png"), std::string::npos) << why;
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    why.clear();
    EXPECT_FALSE(WriteIndexedPng(full, "/dev/full", picture, &why));  // it closes the file
    EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace hosted
