// The converter run: in the mailbox tool's directory, turns the two old settings files
// KVT&ROD.SET and KVT&ROD.CFG into the one new file CONFIG.KVT and removes the old ones.
#pragma once

// The program: runs once and ends with its exit code (0 after a conversion and after
// the note that an old file is missing; the error number after a failed file
// operation; 255 after Ctrl-Break).
void ConverterMain();
