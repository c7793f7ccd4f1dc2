#include "platform/hosted/command_line.h"

#include <algorithm>
#include <string_view>

namespace hosted {
namespace {

constexpr int kUsageErrorExitCode = 2;

// The two options that every program has, answered here.
const CommandOption kBuiltIn[] = {
    {"--help", nullptr, "show this text and end", nullptr},
    {"--version", nullptr, "show the program's version and end", nullptr},
};

std::string Synopsis(const CommandOption& option) {
  std::string text = option.name;
  if (option.value) text = text + ' ' + option.value;
  return text;
}

// Writes `text` with every line after the first indented by `indent` columns.
void WriteIndented(FILE* out, const char* text, size_t indent) {
  for (const char* p = text; *p; ++p) {
    std::fputc(*p, out);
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
}

// What --help and --version wrote must have arrived: 0, or 1 after a line on `err` (a
// full disk, a pipe whose reader has gone).
int AnswerWritten(const CommandLine& line, FILE* out, FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(err, "%s: the answer could not be written to standard output\n", line.program);
  return 1;
}

int UsageError(const CommandLine& line, FILE* err, const std::string& what) {
  std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", line.program, what.c_str(), line.program);
  return kUsageErrorExitCode;
}

}  // namespace

const char* ProgramVersion() { return MORV_VERSION; }

std::optional<int> ParseCommandLine(const CommandLine& line, int argc, char** argv,
                                    std::vector<std::string>* operands, FILE* out, FILE* err) {
  std::vector<std::string> found;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      found.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name(argument.substr(0, equals));
    const bool has_value = equals != std::string_view::npos;

    const CommandOption* option = nullptr;
    for (const CommandOption& o : line.options) {
      if (name == o.name) option = &o;
    }
    const bool built_in = name == "--help" || name == "--version";
    if (!option && !built_in) return UsageError(line, err, "unknown option '" + name + "'");
    if (has_value && (built_in || !option->value)) {
      return UsageError(line, err, "option '" + name + "' takes no value");
    }
    if (name == "--help") {
      WriteHelp(line, out);
      return AnswerWritten(line, out, err);
    }
    if (name == "--version") {
      std::fprintf(out, "%s (%s) %s\n", line.program, MORV_PACKAGE, ProgramVersion());
      return AnswerWritten(line, out, err);
    }
    const char* taken = nullptr;
    if (option->value) {
      if (has_value) {
        taken = argv[i] + equals + 1;
      } else if (i + 1 < argc) {
        taken = argv[++i];
      } else {
        return UsageError(line, err, "option '" + name + "' needs a value (" + option->value + ")");
      }
    }
    std::string why;
    if (!option->take(taken, &why)) return UsageError(line, err, why);
  }
  if (found.size() != line.operand_count) {
    if (line.operand_count == 0) return UsageError(line, err, "unexpected argument '" + found.front() + "'");
    return UsageError(line, err,
                      "wants " + std::to_string(line.operand_count) + " arguments (" + line.operands + "), not " +
                          std::to_string(found.size()));
  }
  if (operands) *operands = std::move(found);
  return std::nullopt;
}

}  // namespace hosted
