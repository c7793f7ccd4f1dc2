// The printer device LPT1.
#pragma once

// Opens LPT1 for output and switches its handle to raw (binary) mode (function 3Dh, then
// function 44h, subfunctions 00h and 01h with the raw bit set). The handle stays open
// until the program ends. Nothing reports a failure: a program that opens the printer
// this way never writes to it. The hosted PC has no printer: there it does nothing.
void PrinterOpenRaw();
