// The hosted PC has no printer port: opening LPT1 there has nothing to open.
#include "platform/printer.h"

void PrinterOpenRaw() {}
