// The integrity self-check: the host knows the program's file.
#include "platform/self_check.h"

#include <string>

#include "platform/hosted/pc.h"

ProgramFileCheck CheckProgramFile(const char** why) {
  static std::string reason;
  const ProgramFileCheck check = hosted::ThePc().host().CheckProgramFile(&reason);
  *why = reason.c_str();
  return check;
}
