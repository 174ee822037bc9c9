#include "common/message_text.h"

#include <charconv>
#include <cstdio>

namespace vexlam {

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

FloatText::FloatText(float v) noexcept {
  const auto end = std::to_chars(text_, text_ + sizeof text_ - 1, v).ptr;
  *end = '\0';
}

std::string number_text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t n = max_bytes;
  // Back off over continuation bytes (10xxxxxx) to the start of a character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  return text.substr(0, n);
}

std::string text_excerpt(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  return utf8_prefix(text, max_bytes) + "...";
}

std::string entry_label(const std::string& where, const std::string& structure_name) {
  if (where.empty()) return "the geometry object";
  if (structure_name.empty()) return where;
  return where + " (structure " + in_quotes(text_excerpt(structure_name)) + ")";
}

}  // namespace vexlam
