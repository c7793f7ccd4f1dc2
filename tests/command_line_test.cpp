// The programs' command lines: the shared reader on a table of its own, and the built
// programs as a user calls them.
#include "platform/hosted/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/setconv_files.h"

namespace {

using testing_support::RunProgram;

// What one reading of a command line gave.
struct Reading {
  // Empty when the reader asks the program to go on; 0 after help, version or a completion was
  // written, 2 after a wrong argument.
  std::optional<int> exit_code;
  std::vector<std::string> operands;
  std::string out, err;
  // The dash marks a seed that was never given: the option's own check accepts digits, so it can't
  // store a dash.
  std::string seed = "-";
  // The two switches share a beginning on purpose, which lets the tests tell a whole name, a
  // unique beginning and an ambiguous one apart.
  bool flag = false;
  bool flagged = false;
};

// Runs the reader once on a small fixed table and gathers everything it produced. Each call starts
// from a fresh Reading, so nothing carries over between the steps of a test. The option callbacks
// write into the local result by reference, which works because they are used only while this call
// lasts.
Reading Read(std::vector<const char*> arguments, size_t operand_count = 0) {
  Reading r;
  const hosted::CommandOption table[] = {
      {"--seed", "N", "a number\nof digits",
       [&r](const char* value, std::string* why) {
         // Refuses a value with any character outside 0 to 9: for "x1" the search stops at the x,
         // at position 0, and the text put in *why becomes the message after "prog: ".
         if (std::string(value).find_first_not_of("0123456789") != std::string::npos) {
           *why = std::string("--seed wants digits, not '") + value + "'";
           return false;
         }
         r.seed = value;
         return true;
       }},
      {"--flag", nullptr, "a switch", [&r](const char*, std::string*) { return r.flag = true; }},
      {"--flagged", nullptr, "another switch", [&r](const char*, std::string*) { return r.flagged = true; }},
  };
  // Operand names and count must agree, since the message for a wrong count prints both: "wants 2
  // arguments (IN OUT), not 1".
  const hosted::CommandLine line{.program = "prog",
                                 .about = "Does a thing.",
                                 .options = table,
                                 .operands = operand_count ? "IN OUT" : "",
                                 .operand_count = operand_count,
                                 .epilogue = "Exit codes: none."};
  // Stands in the place of argv[0], so callers list only the real arguments; the count passed
  // below includes it.
  arguments.insert(arguments.begin(), "prog");
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0, err_size = 0;
  // Memory streams let the reader write to ordinary FILE pointers while the test keeps the text.
  FILE* out = open_memstream(&out_text, &out_size);
  FILE* err = open_memstream(&err_text, &err_size);
  r.exit_code = hosted::ParseCommandLine(line, static_cast<int>(arguments.size()),
                                         const_cast<char**>(arguments.data()), &r.operands, out, err);
  // Closing comes before the copies: open_memstream guarantees the pointer and size only after a
  // flush or close. The buffers then belong to the caller, hence the two calls to free.
  std::fclose(out);
  std::fclose(err);
  r.out.assign(out_text, out_size);
  r.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return r;
}

TEST(CommandLine, OptionsTakeTheirValuesInEitherFormAndOperandsStayInOrder) {
  Reading r = Read({"--seed", "12", "--flag"});
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.seed, "12");
  EXPECT_TRUE(r.flag);
  // Joining both streams checks in one step that a successful reading prints nothing at all.
  EXPECT_EQ(r.out + r.err, "");

  r = Read({"--seed=7"});
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.seed, "7");

  // After "--" the rest are operands, so "--seed" lands in the operands and the seed keeps its
  // dash. The switch between the operands is still taken as an option.
  r = Read({"in", "--flag", "--", "--seed"}, 2);
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.operands, (std::vector<std::string>{"in", "--seed"}));
  EXPECT_EQ(r.seed, "-");

  // A lone dash is an operand, not an option with an empty name.
  r = Read({"-", "out"}, 2);
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.operands, (std::vector<std::string>{"-", "out"}));
}

TEST(CommandLine, ABeginningThatFitsOneOptionAloneStandsForIt) {
  // "--se" fits only --seed, and "--flagg" is already too long for --flag, so it can only mean
  // --flagged. The value may follow a shortened name as a separate argument.
  Reading r = Read({"--se", "3", "--flagg"});
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.seed, "3");
  EXPECT_TRUE(r.flagged);
  EXPECT_FALSE(r.flag);

  r = Read({"--s=4", "--flag"});  // a whole name is that option, though another begins with it
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.seed, "4");
  EXPECT_TRUE(r.flag);
  EXPECT_FALSE(r.flagged);

  for (const char* help : {"-h", "--h", "--he"}) {
    r = Read({help});
    EXPECT_EQ(r.exit_code, 0) << help;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(r.out.rfind("Usage: prog [OPTION]...\n", 0), 0u) << help;
  }
  for (const char* version : {"-V", "--v", "--vers"}) {
    r = Read({version});
    EXPECT_EQ(r.exit_code, 0) << version;
    EXPECT_EQ(r.out.rfind("prog (morv-bbs) " MORV_VERSION "\n", 0), 0u) << version;
  }
}

// The message names the argument without any "=value" part. An unknown or ambiguous name is quoted
// as typed, while a recognised beginning is reported by its full name: "--se" without a value
// complains about '--seed', and "-h=2" about '--help'.
TEST(CommandLine, AWrongArgumentIsNamedAndEndsWithCodeTwo) {
  const struct {
    std::vector<const char*> arguments;
    size_t operand_count;
    // Held without its newline; the loop adds that and the hint line, which is the same for every
    // case.
    const char* first_line;
  } cases[] = {
      {{"--fullscreen"}, 0, "prog: unknown option '--fullscreen'"},
      {{"--fullscreen=yes"}, 0, "prog: unknown option '--fullscreen'"},
      {{"-x"}, 0, "prog: unknown option '-x'"},
      {{"-hV"}, 0, "prog: unknown option '-hV'"},
      {{"--seeds", "1"}, 0, "prog: unknown option '--seeds'"},
      {{"--fl"}, 0, "prog: option '--fl' is ambiguous; possibilities: '--flag' '--flagged'"},
      {{"--seed"}, 0, "prog: option '--seed' needs a value (N)"},
      {{"--se"}, 0, "prog: option '--seed' needs a value (N)"},
      {{"--seed", "x1"}, 0, "prog: --seed wants digits, not 'x1'"},
      {{"--flag=1"}, 0, "prog: option '--flag' takes no value"},
      {{"--version=2"}, 0, "prog: option '--version' takes no value"},
      {{"--ver=2"}, 0, "prog: option '--version' takes no value"},
      {{"-h=2"}, 0, "prog: option '--help' takes no value"},
      {{"file"}, 0, "prog: unexpected argument 'file'"},
      {{"in"}, 2, "prog: wants 2 arguments (IN OUT), not 1"},
      {{"--bogus", "--help"}, 0, "prog: unknown option '--bogus'"},  // read in order
  };
  for (const auto& c : cases) {
    const Reading r = Read(c.arguments, c.operand_count);
    const std::string what = c.arguments[0];
    EXPECT_EQ(r.exit_code, 2) << what;
    EXPECT_EQ(r.err, std::string(c.first_line) + "\nTry 'prog --help' for more information.\n") << what;
    // Complaints go to the error stream alone, so a caller that captures the output gets nothing
    // from a failed call.
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST(CommandLine, HelpIsWrittenFromTheTableAndVersionFromTheBuild) {
  // Reading stops at --help, so the unknown option after it is never reported; with the order
  // reversed, the error comes first. The widest entry, "-V, --version", sets where the
  // descriptions start, and a newline in a description continues in that same column.
  Reading r = Read({"--flag", "--help", "--bogus"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Usage: prog [OPTION]...\n"
            "Does a thing.\n"
            "\n"
            "Options:\n"
            "  --seed N       a number\n"
            "                 of digits\n"
            "  --flag         a switch\n"
            "  --flagged      another switch\n"
            "  -h, --help     show this text and end\n"
            "  -V, --version  show the program's version and end\n"
            "\n"
            "Exit codes: none.\n"
            "\n"
            "Report bugs to: " MORV_BUG_ADDRESS "\n");
  EXPECT_EQ(r.err, "");

  r = Read({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "prog (morv-bbs) " MORV_VERSION "\n"
            "Copyright (C) " MORV_COPYRIGHT "\n"
            "License MIT (Expat): <https://spdx.org/licenses/MIT.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_STREQ(hosted::ProgramVersion(), MORV_VERSION);
}

TEST(CommandLine, ShellCompletionsAreWrittenFromTheTable) {
  // Two operands are required here and none is given, yet the script is written: the request is
  // answered before operands are counted. The line break in the seed's description becomes a
  // space, and the apostrophe in "program's" is closed, escaped and reopened for the shell's
  // single quotes.
  Reading r = Read({"--shell-completion=fish"}, 2);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "# fish completion for prog, made from its options by prog --shell-completion=fish\n"
            "complete -c prog -l seed -x -d 'a number of digits'\n"
            "complete -c prog -l flag -d 'a switch'\n"
            "complete -c prog -l flagged -d 'another switch'\n"
            "complete -c prog -s h -l help -d 'show this text and end'\n"
            "complete -c prog -s V -l version -d 'show the program'\\''s version and end'\n");
  r = Read({"--shell-completion=zsh"}, 2);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "#compdef prog\n"
            "# zsh completion for prog, made from its options by prog --shell-completion=zsh\n"
            "_arguments -s -S \\\n"
            "  '--seed=[a number of digits]:N: ' \\\n"
            "  '--flag[a switch]' \\\n"
            "  '--flagged[another switch]' \\\n"
            "  '(- *)'{-h,--help}'[show this text and end]' \\\n"
            "  '(- *)'{-V,--version}'[show the program'\\''s version and end]' \\\n"
            "  '1:IN:_files' \\\n"
            "  '2:OUT:_files'\n");
  // The bash script has to spell out the shortened forms itself, from --s up to --seed, to
  // recognise an option that takes a value.
  r = Read({"--shell-completion=bash"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\n    --s|--se|--see|--seed)\n"), std::string::npos) << r.out;  // every beginning
  EXPECT_NE(r.out.find("\ncomplete -F _prog prog\n"), std::string::npos) << r.out;

  r = Read({"--shell-completion=tcsh"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "prog: no completion for the shell 'tcsh' (bash, zsh, fish)\nTry 'prog --help' for more information.\n");
  r = Read({"--shell-comp=bash"});  // never abbreviated, never in --help
  EXPECT_EQ(r.exit_code, 2);
}

// ---- the built programs ------------------------------------------------------------------

std::string Program(const char* name) { return std::string(MORV_BIN_DIR) + "/" + name; }

TEST(ProgramCommandLines, EveryProgramAnswersHelpAndTheSameVersion) {
  setconv_test::ScratchDirectory directory;
  for (const char* name : {"adintro", "setconv", "adintro-capture", "opl-wav"}) {
    const testing_support::ChildResult version = RunProgram(Program(name), directory.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0) << name;
    // Compares the first line with its newline. If there were no newline, npos + 1 would wrap to 0
    // and the empty piece would fail the comparison.
    EXPECT_EQ(version.standard_output.substr(0, version.standard_output.find('\n') + 1),
              std::string(name) + " (morv-bbs) " MORV_VERSION "\n");
    const testing_support::ChildResult help = RunProgram(Program(name), directory.path(), {"--help"});
    EXPECT_EQ(help.exit_code, 0) << name;
    EXPECT_EQ(help.standard_output.rfind(std::string("Usage: ") + name + " [OPTION]...", 0), 0u)
        << help.standard_output;
    EXPECT_NE(help.standard_output.find("Exit codes:"), std::string::npos) << name;
    std::istringstream lines(help.standard_output);
    for (std::string line; std::getline(lines, line);) {
      // Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top two
      // bits are 10. A two-byte letter such as C3 A9 counts once, because A9 & C0 is 80.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(columns, 80) << name << ": " << line;  // a terminal's width
    }
  }
  // Asking for help or the version must leave no file behind in the directory the programs ran in.
  EXPECT_EQ(setconv_test::ListDirectory(), std::vector<std::string>{});
}

// A wrong argument ends with 2 before anything is written; a file that cannot be read
// ends with 1 and the system's reason.
TEST(ProgramCommandLines, WrongArgumentsEndWithTwoAndFileErrorsSayWhy) {
  setconv_test::ScratchDirectory directory;
  // A directory with a log's name exists but can't be read as a file, which gives a different
  // system reason from the missing file.
  std::filesystem::create_directory("folder.log");
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    int exit_code;
    std::string said;
  } cases[] = {
      {"adintro-capture", {"--video", "intro.avi"}, 2,
       "adintro-capture: --video wants a name ending in .mp4 or .webm (or .mkv, .mov), not 'intro.avi'\n"
       "Try 'adintro-capture --help' for more information.\n"},
      {"adintro-capture", {"--s", "9"}, 2,
       "adintro-capture: option '--s' is ambiguous; possibilities: '--seed' '--stars'\n"},
      {"opl-wav", {"nothere.log", "out.wav"}, 1, "opl-wav: nothere.log: No such file or directory\n"},
      {"opl-wav", {"folder.log", "out.wav"}, 1, "opl-wav: folder.log: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const testing_support::ChildResult run = RunProgram(Program(c.program), directory.path(), c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.program << " " << c.arguments[0];
    // Only the beginning is compared, so a case may leave out the hint line, as the ambiguous one
    // does.
    EXPECT_EQ(run.standard_error.substr(0, c.said.size()), c.said);
  }
  // The folder made above is the only entry left: out.wav must not appear even when the input
  // fails with code 1.
  EXPECT_EQ(setconv_test::ListDirectory(), std::vector<std::string>{"folder.log"});
}

TEST(ProgramCommandLines, SetconvRefusesEveryArgumentBeforeTouchingAFile) {
  setconv_test::ScratchDirectory directory;
  const setconv_test::Bytes set = setconv_test::ToBytes(setconv_test::MakeOldSetRecord(3));
  const setconv_test::Bytes cfg = setconv_test::ToBytes(setconv_test::MakeOldCfgRecord(4));
  setconv_test::WriteFile("KVT&ROD.SET", set);
  setconv_test::WriteFile("KVT&ROD.CFG", cfg);
  // A snapshot taken after the two old records are written; each refused run is compared with it,
  // so a conversion started too early would show.
  const std::string before = setconv_test::DescribeDirectory();
  // In the last case "--" turns "--help" into an operand, so it is refused with code 2 instead of
  // printing the help.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {"CONFIG.KVT"}, {"--", "--help"}}) {
    const testing_support::ChildResult run = RunProgram(Program("setconv"), directory.path(), arguments);
    EXPECT_EQ(run.exit_code, 2) << arguments[0];
    EXPECT_EQ(run.standard_output, "") << arguments[0];
    EXPECT_NE(run.standard_error.find(arguments.back()), std::string::npos) << run.standard_error;
    EXPECT_EQ(setconv_test::DescribeDirectory(), before) << arguments[0];
  }
}

TEST(ProgramCommandLines, AdintroRefusesAnUnknownOptionOrAWrongValueBeforeOpeningAWindow) {
  setconv_test::ScratchDirectory directory;
  // With no display at all, trying a window would fail with code 1 instead.
  const char* display = std::getenv("DISPLAY");
  // Copied before the variable is removed, since the pointer from getenv may no longer be valid
  // afterwards. Later the pointer serves only to tell whether the variable was set.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fulscreen"}, "unknown option '--fulscreen'"},
      {{"--scale", "big"}, "--scale wants sharp, integer or square, not 'big'"},
      {{"--window=100x"}, "--window wants WIDTHxHEIGHT, at least 320x200, not '100x'"},
      {{"--window", "319x200"}, "--window wants WIDTHxHEIGHT, at least 320x200, not '319x200'"},
      {{"--no-sound=yes"}, "option '--no-sound' takes no value"},
  };
  for (const auto& [arguments, said] : cases) {
    const testing_support::ChildResult run = RunProgram(Program("adintro"), directory.path(), arguments);
    EXPECT_EQ(run.exit_code, 2) << said;
    EXPECT_EQ(run.standard_error, "adintro: " + said + "\nTry 'adintro --help' for more information.\n");
  }
  const testing_support::ChildResult help = RunProgram(Program("adintro"), directory.path(), {"--help"});
  // The spaces on both sides make the whole entry match, so a longer option that merely begins the
  // same way would not satisfy the search.
  for (const char* option : {"--fullscreen", "--window WxH", "--scale MODE", "--no-sound", "--verbose"}) {
    EXPECT_NE(help.standard_output.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  // Puts the variable back for later tests in this process, and leaves it unset if it was unset
  // before. The EXPECT checks above don't end the test when they fail, so this line is still
  // reached.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
