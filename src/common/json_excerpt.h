#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vexlam {

// The compact JSON text of `value` for a message that quotes a value of an
// input document, at most max_bytes bytes besides the marks of a cut. Its
// strings (and keys) are shown as in_quotes shows a name: escaped, and a
// string that reaches the bound is cut between characters and escapes,
// ended by "..." and its closing quote; floating numbers as NumberText
// writes them. An array or object that does not fit ends after its last
// whole piece, with "...". The value is walked with an explicit stack, so a
// value nested to any depth is safe.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_bytes = 64);

}  // namespace vexlam
