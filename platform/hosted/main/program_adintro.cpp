/*
 * Describes the windowed intro to the live runner: its options, its help texts, its entry point
 * and the function that opens its window and sound. One LiveOptions object links them, written by
 * the option callbacks while RunLive parses the command line and read afterwards, when the front
 * end is opened.
 */
#include "adintro/intro_run.h"
#include "platform/hosted/main/graphics_front_end.h"
#include "platform/hosted/main/live_main.h"

int main(int argc, char** argv) {
  // Must outlive the RunLive call, because the callbacks below and the LiveProgram hold its
  // address.
  hosted::LiveOptions options;
  // Makes the callback of an option without a value; flag(&options.sound, false) lets --no-sound
  // clear a field that starts out true.
  auto flag = [](bool* choice, bool value) {
    // Captured by value: both parameters are gone by the time the callback runs.
    return [choice, value](const char*, std::string*) {
      *choice = value;
      return true;
    };
  };
  const hosted::CommandOption option_table[] = {
      {"--fullscreen", nullptr, "start in full screen (Alt+Enter switches)", flag(&options.window.fullscreen, true)},
      {"--window", "WxH", "the window's size at start (default 960x720)",
       [&](const char* value, std::string* why) { return hosted::live::ParseWindowSize(value, &options.window, why); }},
      {"--scale", "MODE",
       "how the picture fills the window: sharp (the default) keeps\n"
       "the display's 4:3, whole multiples then a smooth last step;\n"
       "integer, whole multiples only, black borders; square, square\n"
       "pixels (a 16:10 picture)",
       [&](const char* value, std::string* why) { return hosted::live::ParseScaling(value, &options.window, why); },
       "sharp integer square"},
      {"--no-sound", nullptr, "a PC without a sound card: silence, moving bars", flag(&options.sound, false)},
      {"--verbose", nullptr,
       "at the end, tell on standard error the video and sound\n"
       "drivers used, why no sound device opened, and what the\n"
       "libraries said",
       flag(&options.verbose, true)},
  };
  const hosted::CommandLine command_line{
      .program = "adintro",
      .about = "Shows the advertisement of the mailbox MORV BBS in a window: a turning cloud of\n"
               "stars, a cycling colour banner and level bars that follow its FM music, which\n"
               "plays on the sound device. A key pressed in the window ends it; the closing\n"
               "lines appear on the terminal it was started from. Print Screen saves the\n"
               "picture as a PNG in the pictures directory.",
      .options = option_table,
      .epilogue = "Exit codes: 0 after a key; 1 when no window can be opened or the program file\n"
                  "has been altered; 2 after a wrong argument; 255 after Ctrl+C (Ctrl-Break).",
  };
  // The options go in by pointer because they still hold their defaults here.
  return hosted::RunLive({command_line, IntroMain, hosted::OpenGraphicsFrontEnd, &options}, argc, argv);
}
