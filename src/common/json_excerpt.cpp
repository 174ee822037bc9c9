#include "common/json_excerpt.h"

#include <vector>

#include "common/message_text.h"

namespace vexlam {

namespace {

using Json = nlohmann::json;

// One open array or object: the members still to be written.
struct OpenContainer {
  Json::const_iterator next;
  Json::const_iterator end;
  bool is_object;
  bool first;
};

// A value that is neither a string, an array nor an object, as messages
// show it: a floating number as NumberText writes it, the rest as JSON.
std::string plain_scalar_text(const Json& value) {
  if (value.is_number_float()) return NumberText(value.get<double>()).c_str();
  return value.dump();
}

}  // namespace

std::string json_excerpt(const Json& value, std::size_t max_bytes) {
  std::string out;
  std::vector<OpenContainer> open;
  const Json* pending = &value;
  for (;;) {
    const std::size_t before = out.size();
    // A string is escaped into what is left of the bound, so a long one is
    // never escaped whole and a cut one still ends with its quote.
    const auto add_string = [&](const std::string& text) {
      const std::size_t room = max_bytes > before ? max_bytes - before : 0;
      return append_in_quotes(out, text, room);
    };
    bool cut = false;
    bool is_string = false;  // a string bounds itself: its quotes are not counted
    if (pending != nullptr) {
      const Json& v = *pending;
      pending = nullptr;
      if (v.is_array() || v.is_object()) {
        out.push_back(v.is_array() ? '[' : '{');
        open.push_back(OpenContainer{v.cbegin(), v.cend(), v.is_object(), true});
      } else if (v.is_string()) {
        is_string = true;
        cut = add_string(v.get_ref<const std::string&>());
      } else {
        out += plain_scalar_text(v);
      }
    } else {
      if (open.empty()) return out;  // complete within the bound
      OpenContainer& top = open.back();
      if (top.next == top.end) {
        out.push_back(top.is_object ? '}' : ']');
        open.pop_back();
      } else {
        if (!top.first) out.push_back(',');
        top.first = false;
        if (top.is_object) {
          is_string = true;
          cut = add_string(top.next.key());
          if (!cut) out.push_back(':');
        }
        pending = &*top.next;
        ++top.next;
      }
    }
    if (cut) return open.empty() ? out : out + "...";
    if (!is_string && out.size() > max_bytes) {
      // The last piece does not fit: the text ends before it.
      out.resize(before);
      return out + "...";
    }
  }
}

}  // namespace vexlam
