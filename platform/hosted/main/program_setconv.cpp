/*
 * Runs the settings converter as a text program on the live PC, giving RunLive an empty option
 * list and the converter's entry point and returning its exit code.
 */
#include "platform/hosted/main/live_main.h"
#include "setconv/converter_run.h"

int main(int argc, char** argv) {
  // The converter takes no arguments: anything but --help and --version is refused
  // before a file is touched.
  const hosted::CommandLine command_line{
      .program = "setconv",
      .about = "Converts the settings of the mailbox tool KVT&ROD in the current directory:\n"
               "reads KVT&ROD.SET and KVT&ROD.CFG, writes CONFIG.KVT and deletes the two old\n"
               "files. It takes no arguments and asks nothing.",
      .options = {},
      .epilogue = "Exit codes: 0 when converted or when an old file is missing; 2 after a wrong\n"
                  "argument (nothing touched); after a failed file step, with a \"Runtime error\"\n"
                  "line on standard output: 2-5 (DOS error), 80 (two files of one DOS name),\n"
                  "100 (a short file), 101 (disk full), 150 (read-only disk), 152 (drive not\n"
                  "ready), 160 and 161 (a FIFO or device in a file's place), 162 (I/O error);\n"
                  "255 after Ctrl+C; 128 + N after signal N, once the file work under way is done.",
  };
  // The front end opener and the options pointer keep their nullptr defaults, so no window opens
  // and the main thread just joins the program's thread.
  return hosted::RunLive({command_line, ConverterMain}, argc, argv);
}
