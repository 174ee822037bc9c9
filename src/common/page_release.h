#pragma once

#include <cstddef>

namespace vexlam {

// Gives the memory pages that lie wholly inside [begin, begin + bytes) back
// to the system while the allocation that holds them stays alive: the
// process's resident size drops by them, and a later read of a released
// byte finds 0 (a write takes a fresh page). The partial pages at both ends
// are kept, so bytes outside the range never change. For data that nothing
// reads again, such as the part of a large work array that a sweep has left
// behind. A failure only leaves the pages resident.
void release_pages(void* begin, std::size_t bytes) noexcept;

}  // namespace vexlam
