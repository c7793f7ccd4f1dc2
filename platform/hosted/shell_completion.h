// The scripts by which bash, zsh and fish complete a program's command line, made from
// its option table: the options' names (and, in bash, every beginning that stands for
// one), their values where the table says what they may be (a FILE, a DIR, or one of
// the option's choices), and the operands as file names.
#pragma once
#include <cstdio>
#include <string>

#include "platform/hosted/command_line.h"

namespace hosted {

// Writes the script for `shell` ("bash", "zsh" or "fish"); false for another shell.
bool WriteShellCompletion(const CommandLine& line, const std::string& shell, FILE* out);

}  // namespace hosted
