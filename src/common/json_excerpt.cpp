#include "common/json_excerpt.h"

#include <vector>

#include "common/message_text.h"

namespace vexlam {

namespace {

using Json = nlohmann::json;

// The compact text of a value that is neither an array nor an object; a
// string is cut first, so that a long string is never escaped whole.
std::string scalar_text(const Json& value, std::size_t max_bytes) {
  if (value.is_string()) {
    const Json cut(utf8_prefix(value.get_ref<const std::string&>(), max_bytes + 1));
    return cut.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One open array or object: the members still to be written.
struct OpenContainer {
  Json::const_iterator next;
  Json::const_iterator end;
  bool is_object;
  bool first;
};

}  // namespace

std::string json_excerpt(const Json& value, std::size_t max_bytes) {
  std::string out;
  const auto budget = [&] { return out.size() < max_bytes ? max_bytes - out.size() : 0; };
  std::vector<OpenContainer> open;
  const Json* pending = &value;
  while (out.size() <= max_bytes) {
    if (pending != nullptr) {
      const Json& v = *pending;
      pending = nullptr;
      if (v.is_array() || v.is_object()) {
        out.push_back(v.is_array() ? '[' : '{');
        open.push_back(OpenContainer{v.cbegin(), v.cend(), v.is_object(), true});
      } else {
        out += scalar_text(v, budget());
      }
      continue;
    }
    if (open.empty()) return out;  // complete within the limit
    OpenContainer& top = open.back();
    if (top.next == top.end) {
      out.push_back(top.is_object ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (top.is_object) out += scalar_text(Json(top.next.key()), budget()) + ":";
    pending = &*top.next;
    ++top.next;
  }
  return utf8_prefix(out, max_bytes) + "...";
}

}  // namespace vexlam
