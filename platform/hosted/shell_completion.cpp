/*
 * Turns a program's option table into a completion script for one of three shells and prints it to
 * an open stream. WriteShellCompletion picks the writer, which walks AllOptions in table order and
 * asks KindOf how each value is to be completed. Text that the shell must take as one word goes
 * through Quoted, and the help shown by zsh and fish through Summary. The bash script does its own
 * matching of option names, so only that writer needs Beginnings. No state is kept between calls.
 */
#include "platform/hosted/shell_completion.h"

#include <string_view>
#include <vector>

namespace hosted {
namespace {

// What completes an option's value.
enum class ValueKind { kNone, kAny, kFile, kDirectory, kChoice };

// The order of the tests matters: a list of choices wins over the value's name, so a FILE with
// choices offers the choices. Names other than exactly FILE or DIR give kAny.
ValueKind KindOf(const CommandOption& option) {
  if (!option.value) return ValueKind::kNone;
  if (option.choices) return ValueKind::kChoice;
  const std::string_view value = option.value;
  if (value == "FILE") return ValueKind::kFile;
  if (value == "DIR") return ValueKind::kDirectory;
  return ValueKind::kAny;
}

// An option's help on one line, without what follows its first ':', ';' or '(', for
// the shells that show it beside the name.
std::string Summary(const CommandOption& option) {
  std::string text = option.help;
  // Line breaks become blanks first, so that a colon at the end of a line is found as ": " below.
  for (char& c : text) c = c == '\n' ? ' ' : c;
  // "Set the scale (1 to 4); default 2" loses "; default 2", then " (1 to 4)". Without a match
  // find gives npos, and substr keeps the whole text.
  for (const char* stop : {": ", "; ", " ("}) text = text.substr(0, text.find(stop));
  return text;
}

// `text` between single quotes, as every one of the three shells reads it.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // No escape works inside sh single quotes, so a quote closes the string, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The beginnings of the option's name that stand for it alone, and the name itself,
// as one pattern of a case statement: --sc|--sca|--scal|--scale.
std::string Beginnings(const CommandOption& option, const std::vector<const CommandOption*>& all) {
  const std::string_view name = option.name;
  std::string pattern;
  // Length 3 is the two dashes and one letter, the shortest beginning tried.
  for (size_t length = 3; length <= name.size(); ++length) {
    const std::string_view beginning = name.substr(0, length);
    size_t fits = 0;
    for (const CommandOption* o : all) fits += std::string_view(o->name).starts_with(beginning);
    // The option counts itself, so 1 means no rival: beside --screen, --scale starts at --sca. The
    // full name stays even where it begins a longer one, as --scale does --scale-up.
    if (fits == 1 || length == name.size()) {
      if (!pattern.empty()) pattern += '|';
      pattern += beginning;
    }
  }
  return pattern;
}

std::string FunctionName(const char* program) {
  std::string name = "_";
  for (const char* p = program; *p; ++p) name += (*p == '-' ? '_' : *p);
  return name;
}

void WriteBash(const CommandLine& line, FILE* out) {
  const std::vector<const CommandOption*> all = AllOptions(line);
  const std::string function = FunctionName(line.program);
  // For --scale=2 bash passes three words: --scale, = and 2. With the cursor on =, the value is
  // still empty and prev is already the name; with it on 2, prev is = and the name lies two words
  // back.
  std::fprintf(out,
               "# bash completion for %s, made from its options by %s --shell-completion=bash\n"
               "%s() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "  COMPREPLY=()\n"
               "  # --option=value: bash splits the word at '='\n"
               "  if [[ $cur == = ]]; then\n"
               "    cur=\n"
               "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
               "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
               "  fi\n"
               "  case $prev in\n",
               line.program, line.program, function.c_str());
  for (const CommandOption* o : all) {
    const ValueKind kind = KindOf(*o);
    if (kind == ValueKind::kNone) continue;
    std::fprintf(out, "    %s)\n      ", Beginnings(*o, all).c_str());
    switch (kind) {
      case ValueKind::kFile:
        // compopt makes bash treat the answers as file names, with a slash after directories; its
        // errors are hidden so that a bash without it still completes.
        std::fputs("compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))", out);
        break;
      case ValueKind::kDirectory:
        std::fputs("compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))", out);
        break;
      case ValueKind::kChoice:
        std::fprintf(out, "COMPREPLY=($(compgen -W %s -- \"$cur\"))", Quoted(o->choices).c_str());
        break;
      default:
        // The branch is still needed: its return keeps the script from going on to offer operand
        // files as the value.
        std::fputs(":", out);  // a number or a size: nothing to offer
        break;
    }
    std::fputs("\n      return ;;\n", out);
  }
  std::string words;
  for (const CommandOption* o : all) {
    if (o->letter) words += std::string("-") + o->letter + ' ';
    words += std::string(o->name) + ' ';
  }
  // Drops the blank after the last word; the table must hold at least one option, as pop_back
  // needs a non-empty string.
  words.pop_back();
  std::fprintf(out,
               "  esac\n"
               "  if [[ $cur == -* ]]; then\n"
               "    COMPREPLY=($(compgen -W %s -- \"$cur\"))\n",
               Quoted(words).c_str());
  if (line.operand_count > 0) {
    std::fputs("  else\n    compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))\n", out);
  }
  std::fprintf(out, "  fi\n}\ncomplete -F %s %s\n", function.c_str(), line.program);
}

// zsh's _arguments takes a description between brackets: ']' and '\' escaped.
std::string ZshDescription(const CommandOption& option) {
  std::string text;
  for (char c : Summary(option)) {
    if (c == ']' || c == '\\' || c == '[') text += '\\';
    text += c;
  }
  return text;
}

void WriteZsh(const CommandLine& line, FILE* out) {
  std::fprintf(out, "#compdef %s\n# zsh completion for %s, made from its options by %s --shell-completion=zsh\n",
               line.program, line.program, line.program);
  std::fputs("_arguments -s -S", out);
  for (const CommandOption* o : AllOptions(line)) {
    std::string zsh_argument;
    if (o->letter) {
      // -h and --help alike end the program: nothing else goes with them.
      zsh_argument = Quoted("(- *)");
      // The braces stay outside the quotes so that zsh expands them into two specifications, one
      // for the letter and one for the name, each with the same exclusion and description.
      zsh_argument += "{-";
      zsh_argument += o->letter;
      zsh_argument += ',';
      zsh_argument += o->name;
      zsh_argument += '}';
      std::string description = "[";
      description += ZshDescription(*o);
      description += ']';
      zsh_argument += Quoted(description);
      std::fprintf(out, " \\\n  %s", zsh_argument.c_str());
      continue;
    }
    zsh_argument = std::string(o->name) + (o->value ? "=" : "") + "[" + ZshDescription(*o) + "]";
    switch (KindOf(*o)) {
      case ValueKind::kFile:
        zsh_argument += std::string(":") + o->value + ":_files";
        break;
      case ValueKind::kDirectory:
        zsh_argument += std::string(":") + o->value + ":_files -/";
        break;
      case ValueKind::kChoice:
        // The choices are one string separated by blanks, a form that zsh's parentheses, compgen
        // -W and fish's -a all split into words.
        zsh_argument += std::string(":") + o->value + ":(" + o->choices + ")";
        break;
      case ValueKind::kAny:
        zsh_argument += std::string(":") + o->value + ": ";
        break;
      case ValueKind::kNone:
        break;
    }
    std::fprintf(out, " \\\n  %s", Quoted(zsh_argument).c_str());
  }
  // The operands, each a file: "IN.log OUT.wav".
  std::string_view operands = line.operands;
  for (size_t n = 1; n <= line.operand_count && !operands.empty(); ++n) {
    const size_t space = operands.find(' ');
    const std::string name(operands.substr(0, space));
    std::fprintf(out, " \\\n  %s", Quoted(std::to_string(n) + ":" + name + ":_files").c_str());
    // The test for npos is needed: npos + 1 wraps to 0, and the last name would be taken again for
    // the next operand.
    operands = space == std::string_view::npos ? std::string_view() : operands.substr(space + 1);
  }
  std::fputc('\n', out);
}

void WriteFish(const CommandLine& line, FILE* out) {
  std::fprintf(out, "# fish completion for %s, made from its options by %s --shell-completion=fish\n", line.program,
               line.program);
  // Without operands, no file names but where an option takes one.
  if (line.operand_count == 0) std::fprintf(out, "complete -c %s -f\n", line.program);
  for (const CommandOption* o : AllOptions(line)) {
    std::fprintf(out, "complete -c %s", line.program);
    if (o->letter) std::fprintf(out, " -s %c", o->letter);
    // fish wants the long name without its dashes, so each name in the table must begin with two.
    std::fprintf(out, " -l %s", o->name + 2);
    switch (KindOf(*o)) {
      case ValueKind::kFile:
        // -F allows file names for this value even after the -f written above for a program
        // without operands.
        std::fputs(" -r -F", out);
        break;
      case ValueKind::kDirectory:
        // The single quotes keep the substitution from running when the script is loaded; fish
        // evaluates it at each completion.
        std::fputs(" -x -a '(__fish_complete_directories)'", out);
        break;
      case ValueKind::kChoice:
        std::fprintf(out, " -x -a %s", Quoted(o->choices).c_str());
        break;
      case ValueKind::kAny:
        std::fputs(" -x", out);
        break;
      case ValueKind::kNone:
        break;
    }
    std::fprintf(out, " -d %s\n", Quoted(Summary(*o)).c_str());
  }
}

}  // namespace

// The shell's name must match exactly, in lower case; otherwise nothing is written. True means
// that the shell is known, not that the output succeeded, since the writers ignore the results of
// their prints.
bool WriteShellCompletion(const CommandLine& line, const std::string& shell, FILE* out) {
  if (shell == "bash") {
    WriteBash(line, out);
  } else if (shell == "zsh") {
    WriteZsh(line, out);
  } else if (shell == "fish") {
    WriteFish(line, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace hosted
