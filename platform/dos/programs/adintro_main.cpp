// ADINTRO.COM: the intro on the DOS services.
#include "adintro/intro_run.h"
#include "platform/dos/dos_internal.h"

void DosProgramEntry() { IntroMain(); }
