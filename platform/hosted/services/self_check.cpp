// The integrity self-check: the host knows the program's file.
#include "platform/self_check.h"

#include "platform/hosted/pc.h"

bool ProgramFileIntact() { return hosted::ThePc().host().ProgramFileIntact(); }
