#pragma once

namespace vexlam {

// The one unrecoverable-condition exit of the engine. It writes one line,
// "Error: " and the reason, then the fixed internal-error message (no
// newline) to standard error, and ends the process with status 1 at once.
// The reason names the input that caused the condition (a structure entry, a
// medium, a cell, a file and object) or, where no input can, the broken
// invariant; it is a printf format with its arguments, formatted into a fixed
// buffer, so the exit allocates nothing. Input texts are passed already
// escaped and bounded (in_quotes, path_in_quotes, text_excerpt,
// json_excerpt), so the reason stays one line of valid UTF-8; a reason longer
// than the buffer is cut at a character boundary. The exit takes no lock:
// standard error is written with write(2), retried after a signal or a short
// write. When standard error
// takes nothing for now (a full pipe in non-blocking mode: EAGAIN), the exit
// waits for room with poll(2) and writes on, but only until 5 seconds after
// its first wait began (CLOCK_MONOTONIC), over the line and the message
// together; after that it writes only what standard error takes at once, so
// a reader that never drains such a pipe cannot keep the process alive (a
// blocking standard error is waited for inside write(2), without a bound).
// Any other failed write gives up the rest of the line (or of the message);
// the message is still tried after the line.
//
// Safe from any thread, inside or outside a parallel region; no destructors
// run. When several threads take the exit at once, the first one writes and
// ends the process and the others wait for that. Files registered with
// FatalCleanupFile (unfinished outputs) are removed first.
[[noreturn]] void fatal_internal_error(const char* reason_format, ...) noexcept
    __attribute__((format(printf, 1, 2)));

// The fixed message that ends the exit's output.
inline constexpr char FATAL_MESSAGE[] =
    "An internal error has occured. Please contact Stelvanorix support.";

}  // namespace vexlam
