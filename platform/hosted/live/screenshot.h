// PrintScreen's pictures: the 320 x 200 picture as the capture tool writes its frames
// (an indexed PNG with the DAC as its palette), in the user's pictures directory, each
// in a file of its own that never replaces one.
#pragma once
#include <string>

#include "platform/hosted/pc.h"

namespace hosted::live {

// The pictures directory as desktops name it: XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else from the
// environment, else ~/Pictures; the home directory where that is no directory; the
// current one without a home. Reading the settings may block (a hung network home):
// call it away from the window.
std::string PicturesDirectory();

// Saves the picture as DIR/adintro-0001.png, or the first number not yet taken. Gives
// the file's path, or false with the reason.
bool SaveScreenshot(const Picture& picture, const std::string& directory, std::string* path, std::string* why);

}  // namespace hosted::live
