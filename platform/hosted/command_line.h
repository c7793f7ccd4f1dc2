// The command lines of the Linux programs. Each program lists its options in a table;
// every program also answers --help or -h (written from the table) and --version or -V
// (the build's version, the same in all programs, with its copyright and licence).
// Options are long names, given as `--name`, `--name VALUE` or `--name=VALUE`, in any
// order among the operands; `--` ends them. As with getopt_long, any beginning of a name
// that fits one option alone stands for it (`--fr` for `--frames`); one that fits more
// is refused, naming them. Not in --help: `--shell-completion=bash` (or zsh, fish)
// writes the script by which that shell completes the program's command line.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hosted {

struct CommandOption {
  const char* name;   // "--seed"
  const char* value;  // what the option takes, as --help shows it ("N", "FILE"); nullptr: nothing
  const char* help;   // its text in --help; '\n' begins a further line
  // Takes the option's value (nullptr for an option without one); false, with the reason
  // in *why, refuses it.
  std::function<bool(const char* value, std::string* why)> take;
  // The words that the value may be, for the shells' completion: "sharp integer square";
  // nullptr: any. A value named FILE completes as a file name, DIR as a folder's.
  const char* choices = nullptr;
  char letter = 0;  // a one-letter name as well: 'h' for -h; 0: none
};

struct CommandLine {
  const char* program;  // the name in messages: "adintro"
  const char* about;    // what the program does, for --help; '\n' begins a further line
  std::span<const CommandOption> options;
  const char* operands = "";  // the operands as the usage line names them: "IN.log OUT.wav"
  size_t operand_count = 0;   // exactly this many
  const char* epilogue = "";  // a last paragraph for --help (exit codes, ...); may be empty
};

// Reads argv[1..] against the table, calling each option's `take` in turn. When the
// program is to run, gives nothing and leaves the operands in *operands. Otherwise gives
// the exit code to end with at once: 0 after --help or --version (written on `out`; 1
// when that could not be written, with a line on `err`), 2
// after an argument that is not understood (one line naming it and one pointing to
// --help, on `err`).
std::optional<int> ParseCommandLine(const CommandLine& line, int argc, char** argv,
                                    std::vector<std::string>* operands = nullptr, FILE* out = stdout,
                                    FILE* err = stderr);

// The program's own options, then those that every program has: --help and --version.
std::vector<const CommandOption*> AllOptions(const CommandLine& line);

// The build's version, as --version shows it.
const char* ProgramVersion();

}  // namespace hosted
