#pragma once

namespace vexlam {

// The one unrecoverable-condition exit of the engine: writes the fixed
// internal-error message (no newline) to standard error, flushes it and ends
// the process with status 1 at once. Safe from any thread, inside or outside
// a parallel region; no destructors run. Files registered with
// FatalCleanupFile (unfinished outputs) are removed first.
[[noreturn]] void fatal_internal_error() noexcept;

}  // namespace vexlam
