#include "common/fatal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "common/message_text.h"

namespace vexlam {

namespace {

// A slot moves FREE -> FILLING -> ARMED on registration and back to FREE on
// release; the exit moves ARMED -> REMOVING, so a path is never unlinked
// while its buffer is rewritten, and never twice.
enum SlotState : int { FREE, FILLING, ARMED, REMOVING };

struct Slot {
  std::atomic<int> state{FREE};
  char path[FatalCleanupFile::MAX_PATH_BYTES + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free,
              "the exit path may only use lock-free atomics");

Slot slots[FatalCleanupFile::SLOTS];

}  // namespace

FatalCleanupFile::FatalCleanupFile(const std::string& path) {
  if (path.size() > MAX_PATH_BYTES) {
    throw std::invalid_argument("path too long to be removed by the internal-error exit: " +
                                path_in_quotes(path));
  }
  for (size_t s = 0; s < SLOTS; ++s) {
    int expected = FREE;
    if (!slots[s].state.compare_exchange_strong(expected, FILLING)) continue;
    std::memcpy(slots[s].path, path.c_str(), path.size() + 1);
    slots[s].state.store(ARMED, std::memory_order_release);
    slot_ = s;
    return;
  }
  throw std::runtime_error("too many unfinished files at once to remove on an internal error");
}

void FatalCleanupFile::release() noexcept {
  if (!armed_) return;
  armed_ = false;
  int expected = ARMED;
  // When the exit has already claimed the slot, the process is ending; the
  // slot is left to it.
  slots[slot_].state.compare_exchange_strong(expected, FREE);
}

void remove_fatal_cleanup_files() noexcept {
  // Only the thread that claimed the exit comes here, once.
  for (Slot& slot : slots) {
    int state = ARMED;
    if (slot.state.compare_exchange_strong(state, REMOVING, std::memory_order_acquire)) {
      ::unlink(slot.path);
    }
  }
}

}  // namespace vexlam
