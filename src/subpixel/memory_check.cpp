/*
 * Compares a planned allocation with the available physical memory, taken from an installed source
 * function or else from the system, and prints a warning.
 */
#include "subpixel/memory_check.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace vexlam {

namespace {

std::function<double()>& memory_source() {
  static std::function<double()> source;
  return source;
}

}  // namespace

double available_physical_memory() {
  if (memory_source()) return memory_source()();
  const double pages = static_cast<double>(sysconf(_SC_AVPHYS_PAGES));
  const double page_size = static_cast<double>(sysconf(_SC_PAGESIZE));
  return pages * page_size;
}

void set_available_memory_source(std::function<double()> source) {
  memory_source() = std::move(source);
}

void check_available_memory(double estimate) {
  // With 6 GB available, an estimate above 4 GB warns; exactly 4 GB does not.
  if (estimate * 1.5 > available_physical_memory()) {
    std::fputs("Warning: getting close to exhausting RAM, may crash\n", stdout);
    std::fflush(stdout);
  }
}

}  // namespace vexlam
