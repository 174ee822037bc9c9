#pragma once

#include <functional>

namespace vexlam {

// Warns on standard output when an allocation that is about to be made comes
// close to the available physical memory: when estimate * 1.5 exceeds the
// available memory, "Warning: getting close to exhausting RAM, may crash\n"
// is written. The run always goes on. estimate is in bytes.
void check_available_memory(double estimate);

// Available physical memory in bytes: available pages times the page size,
// both read from the system at every call.
double available_physical_memory();

// Test hook: replaces the available-memory figure (an empty function restores
// the system's). Not for concurrent use with running requests.
void set_available_memory_source(std::function<double()> source);

}  // namespace vexlam
