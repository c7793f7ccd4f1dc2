// The hosted PC's DOS file services: a seam for tests to make a chosen call fail, and a
// log of the calls. Nothing in a shipped program sets a fault; the environment plays no
// part.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace hosted {

// The `number`-th file service call, counted from 1 since the last ClearFileFaults (or
// the start of the process), fails with `error` and does nothing.
void FailFileOperation(uint32_t number, uint8_t error);

// The `number`-th file service call, counted the same way, if it is a read or a write,
// moves at most `bytes` bytes and succeeds: a short file or a disk that fills up.
void ShortenFileTransfer(uint32_t number, uint16_t bytes);

// Before the `number`-th file service call, counted the same way, does anything,
// `action` runs: something that happens in the middle of a run, such as a signal.
void AtFileOperation(uint32_t number, std::function<void()> action);

// Forgets every fault, resets the call count and empties the log; and forgets the
// directory and what has been read, as a new program run does (the next service opens
// the current directory as the one the names are in).
void ClearFileFaults();

// The calls made since the last ClearFileFaults, one line each: the service and its
// names ("Rename KVT&ROD.SET KVT&ROD.OLD", "Read 1280", "Close").
const std::vector<std::string>& FileOperationLog();

}  // namespace hosted
