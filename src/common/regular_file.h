#pragma once

#include <sys/types.h>

#include <string>

namespace vexlam {

// The files of a request are opened only when they are regular files: a
// directory or a device holds no input and takes no output, and opening a
// named pipe would wait for a writer for ever. Each check examines the path
// with stat(2), following symbolic links, and never opens it.

// "a directory", "a named pipe (FIFO)", "a character device", "a block
// device", "a socket", or "not a regular file" for any other kind; for
// messages about a mode that is not a regular file.
std::string file_kind_name(mode_t mode);

// "it is <file_kind_name(mode)>, not a regular file": the reason given when a
// path names something other than a regular file.
std::string not_regular_file_reason(mode_t mode);

// Throws InputError
//   cannot read the <role> "<path>": it is a directory, not a regular file
// when `path` exists and is not a regular file.
void require_regular_input_file(const char* path, const char* role);

// The whole content of the regular file `path`. Throws InputError naming the
// role, the path and the reason when it cannot be opened ("cannot open the
// <role> "<path>": No such file or directory"), is not a regular file, or
// a read fails. A named pipe is never read or waited on.
std::string read_regular_file(const char* path, const char* role);

}  // namespace vexlam
