// SETCONV.COM: the converter on the DOS services.
#include "platform/dos/dos_internal.h"
#include "setconv/converter_run.h"

void DosProgramEntry() { ConverterMain(); }
