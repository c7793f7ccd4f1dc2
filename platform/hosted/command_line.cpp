/*
 * Turns a program's argument list into calls of its options' `take` functions and a list of
 * operands. ParseCommandLine walks the arguments once, and FindOption resolves each option against
 * the list from AllOptions, the program's own options first and the built-in ones after. Help,
 * version and shell completion are answered here on `out`, while errors go to `err` with a hint to
 * try --help. An empty result tells the program to carry on; a number is the exit code it should
 * end with.
 */
#include "platform/hosted/command_line.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/hosted/shell_completion.h"

namespace hosted {
namespace {

// Differs from the 1 that AnswerWritten returns, so a calling script can tell a wrong command line
// from a failed write.
constexpr int kUsageErrorExitCode = 2;

// The two options that every program has, answered here.
const CommandOption kBuiltIn[] = {
    {"--help", nullptr, "show this text and end", nullptr, nullptr, 'h'},
    {"--version", nullptr, "show the program's version and end", nullptr, nullptr, 'V'},
};
// These must stay references into kBuiltIn, in its order: ParseCommandLine recognises the two
// options by address, and a copy would never compare equal.
const CommandOption& kHelp = kBuiltIn[0];
const CommandOption& kVersion = kBuiltIn[1];

constexpr std::string_view kCompletionOption = "--shell-completion=";

// The left column of the help: letter 'V' and name "--version" give "-V, --version", 13
// characters, and a value's name follows after a space.
std::string Synopsis(const CommandOption& option) {
  std::string text = option.name;
  if (option.letter) text = std::string("-") + option.letter + ", " + text;
  if (option.value) text = text + ' ' + option.value;
  return text;
}

// Writes `text` with every line after the first indented by `indent` columns.
void WriteIndented(FILE* out, const char* text, size_t indent) {
  for (const char* p = text; *p; ++p) {
    std::fputc(*p, out);
    // A newline that ends the text gets no indent after it, which would leave trailing spaces.
    if (*p == '\n' && p[1]) std::fprintf(out, "%*s", static_cast<int>(indent), "");
  }
  std::fputc('\n', out);
}

void WriteHelp(const CommandLine& line, FILE* out) {
  std::fprintf(out, "Usage: %s [OPTION]...%s%s\n", line.program, *line.operands ? " " : "", line.operands);
  WriteIndented(out, line.about, 0);
  size_t width = 0;
  for (const CommandOption& option : line.options) width = std::max(width, Synopsis(option).size());
  for (const CommandOption& option : kBuiltIn) width = std::max(width, Synopsis(option).size());
  // Two spaces stand before the synopsis and two after it; with a widest synopsis of 13,
  // continuation lines are indented by 17.
  const size_t indent = 2 + width + 2;
  std::fputs("\nOptions:\n", out);
  auto write = [&](const CommandOption& option) {
    std::fprintf(out, "  %-*s  ", static_cast<int>(width), Synopsis(option).c_str());
    WriteIndented(out, option.help, indent);
  };
  for (const CommandOption& option : line.options) write(option);
  for (const CommandOption& option : kBuiltIn) write(option);
  if (*line.epilogue) {
    std::fputc('\n', out);
    WriteIndented(out, line.epilogue, 0);
  }
  std::fprintf(out, "\nReport bugs to: %s\n", MORV_BUG_ADDRESS);
}

// As GNU programs give it: the version, then the copyright and the licence.
void WriteVersion(const CommandLine& line, FILE* out) {
  std::fprintf(out,
               "%s (%s) %s\n"
               "Copyright (C) %s\n"
               "License MIT (Expat): <https://spdx.org/licenses/MIT.html>.\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n",
               line.program, MORV_PACKAGE, ProgramVersion(), MORV_COPYRIGHT);
}

// What --help and --version wrote must have arrived: 0, or 1 after a line on `err` (a
// full disk, a pipe whose reader has gone).
int AnswerWritten(const CommandLine& line, FILE* out, FILE* err) {
  // Output is buffered, so a write error may show only at the flush; ferror also catches one from
  // an earlier write that this flush would not report.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(err, "%s: the answer could not be written to standard output\n", line.program);
  return 1;
}

int UsageError(const CommandLine& line, FILE* err, const std::string& what) {
  std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", line.program, what.c_str(), line.program);
  return kUsageErrorExitCode;
}

// The option that `name` stands for: the one of that name, else the one alone whose name
// begins with it. Nullptr, with the reason in *why, when there is none or more than one.
const CommandOption* FindOption(const CommandLine& line, const std::string& name, std::string* why) {
  const std::vector<const CommandOption*> all = AllOptions(line);
  std::vector<const CommandOption*> fits;
  // A short option is exactly a dash and one letter, so letters run together as in "-hV" match
  // nothing and end as an unknown option.
  if (name.size() == 2 && name[0] == '-' && name[1] != '-') {
    for (const CommandOption* o : all) {
      if (o->letter == name[1]) return o;
    }
  } else if (name.starts_with("--")) {
    for (const CommandOption* o : all) {
      if (name == o->name) return o;
      // Candidates are only collected here, because a later option may still match exactly; a name
      // that is also the beginning of a longer one thus stays reachable.
      if (std::string_view(o->name).starts_with(name)) fits.push_back(o);
    }
  }
  if (fits.size() == 1) return fits.front();
  if (fits.empty()) {
    *why = "unknown option '" + name + "'";
  } else {
    *why = "option '" + name + "' is ambiguous; possibilities:";
    for (const CommandOption* o : fits) *why = *why + " '" + o->name + "'";
  }
  return nullptr;
}

}  // namespace

const char* ProgramVersion() { return MORV_VERSION; }

// The pointers lead to the options themselves, not to copies, so they last only as long as the
// options of `line`. FindOption returns the first exact match, so a program's option wins over a
// built-in one with the same letter or name.
std::vector<const CommandOption*> AllOptions(const CommandLine& line) {
  std::vector<const CommandOption*> all;
  for (const CommandOption& o : line.options) all.push_back(&o);
  for (const CommandOption& o : kBuiltIn) all.push_back(&o);
  return all;
}

// Each `take` runs as its option is met, so earlier options have already acted when a later
// argument fails or asks for help. `operands` may be null and is written only on success.
std::optional<int> ParseCommandLine(const CommandLine& line, int argc, char** argv,
                                    std::vector<std::string>* operands, FILE* out, FILE* err) {
  std::vector<std::string> found;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" and an empty argument count as operands.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      found.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument.starts_with(kCompletionOption)) {
      const std::string shell(argument.substr(kCompletionOption.size()));
      if (!WriteShellCompletion(line, shell, out)) {
        return UsageError(line, err, "no completion for the shell '" + shell + "' (bash, zsh, fish)");
      }
      return 0;
    }
    const size_t equals = argument.find('=');
    const bool has_value = equals != std::string_view::npos;
    std::string why;
    // Without an equals sign `equals` is npos, and substr then yields the whole argument. Only the
    // first sign splits, so "--name=a=b" carries the value "a=b".
    const CommandOption* option = FindOption(line, std::string(argument.substr(0, equals)), &why);
    if (!option) return UsageError(line, err, why);
    const std::string name = option->name;
    if (has_value && !option->value) return UsageError(line, err, "option '" + name + "' takes no value");
    // Both built-in options must return before the call of `take` below, since theirs is null.
    if (option == &kHelp) {
      WriteHelp(line, out);
      return AnswerWritten(line, out, err);
    }
    if (option == &kVersion) {
      WriteVersion(line, out);
      return AnswerWritten(line, out, err);
    }
    const char* taken = nullptr;
    if (option->value) {
      if (has_value) {
        // Points into argv, so the value stays null-terminated; "--name=" passes an empty string,
        // not null.
        taken = argv[i] + equals + 1;
      } else if (i + 1 < argc) {
        // The next argument is consumed as the value even if it starts with a dash or is "--".
        taken = argv[++i];
      } else {
        return UsageError(line, err, "option '" + name + "' needs a value (" + option->value + ")");
      }
    }
    if (!option->take(taken, &why)) return UsageError(line, err, why);
  }
  if (found.size() != line.operand_count) {
    // The counts differ and none were wanted, so `found` has at least one element to name.
    if (line.operand_count == 0) return UsageError(line, err, "unexpected argument '" + found.front() + "'");
    return UsageError(line, err,
                      "wants " + std::to_string(line.operand_count) + " arguments (" + line.operands + "), not " +
                          std::to_string(found.size()));
  }
  if (operands) *operands = std::move(found);
  return std::nullopt;
}

}  // namespace hosted
