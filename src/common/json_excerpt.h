#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vexlam {

// The compact JSON text of `value` for a message that quotes a value of an
// input document: at most about max_bytes bytes, cut at a character boundary
// and ended by "..." when the whole text would be longer. The value is walked
// with an explicit stack, so a value nested to any depth is safe, and bytes
// that are not valid UTF-8 are shown as U+FFFD instead of failing.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_bytes = 64);

}  // namespace vexlam
