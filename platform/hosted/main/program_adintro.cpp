#include "adintro/intro_run.h"
#include "platform/hosted/main/live_main.h"

int main(int argc, char** argv) {
  const hosted::CommandLine command_line{
      .program = "adintro",
      .about = "Shows the advertisement of the mailbox MORV BBS in a window: a turning cloud of\n"
               "stars, a cycling colour banner and level bars that follow its FM music, which\n"
               "plays on the sound device. A key pressed in the window ends it; the closing\n"
               "lines appear on the terminal it was started from.",
      .options = {},
      .epilogue = "Exit codes: 0 after a key; 1 when no window can be opened or the program file\n"
                  "has been altered; 2 after a wrong argument; 255 after Ctrl+C (Ctrl-Break).",
  };
  return hosted::RunLive({command_line, IntroMain, true}, argc, argv);
}
