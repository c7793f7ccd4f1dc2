// The FM module compiler on any source text: it either makes a module or reports a
// SourceError; any other way out (an exception of the library, a crash) is a fault.
#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include "tools/fm-module/fm_module_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    fm_module::CompileSource(in);
  } catch (const fm_module::SourceError&) {
  }
  return 0;
}
