#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlam {

// Pieces of the texts that messages are built from.

// `text` between double quotes, as messages show paths, names and keys.
std::string in_quotes(std::string_view text);

// A double as "%.17g" writes it: enough digits to read back the same value.
std::string number_text(double v);

// The first bytes of `text`, at most max_bytes, never ending inside a UTF-8
// multi-byte sequence.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

}  // namespace vexlam
