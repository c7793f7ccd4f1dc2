// The register logs of the timing vectors: short, bus-paced logs that set every slot,
// channel, timer and test bit to work at every phase of the chip's counters, one class of
// write each. Rendered through the reference model, they become reference vectors.
#pragma once

#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"

namespace opl2fuzz {

struct VectorLog {
  std::string name;  // the vector's file name, without extension
  std::string what;  // one line for the log's comment
  hosted::OplLog log;
};

std::vector<VectorLog> TimingVectorLogs();

}  // namespace opl2fuzz
