// Random, bus-paced OPL2 register logs for differential testing, by class of write.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"

namespace opl2fuzz {

// One class of log: what its writes aim at.
struct LogClass {
  const char* name;
  const char* what;
};

// music, operator, channel, rhythm, lfo, timers, csm, test, all.
const std::vector<LogClass>& LogClasses();
bool IsLogClass(const std::string& name);

// A log of the named class, about `samples` long (0: a random length), the same for the
// same seed. Consecutive writes are at least 2 samples apart.
hosted::OplLog MakeFuzzLog(const std::string& log_class, uint64_t seed, uint32_t samples);

// The log as text in the reference vectors' format.
std::string OplLogText(const hosted::OplLog& log, const std::string& comment);

// What a register write is: "40h KSL/TL of slot 3", "B0h of channel 2", "BDh", ...
std::string DescribeWrite(uint8_t reg);

}  // namespace opl2fuzz
