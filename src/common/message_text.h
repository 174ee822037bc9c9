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

// The shortest text that reads back as the same float ("2e+14", "-0.5",
// "nan", "inf"), held in the object itself: it allocates nothing, so the
// internal-error exit may show values with it on any thread.
class FloatText {
 public:
  explicit FloatText(float v) noexcept;
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[32];
};

// The first bytes of `text`, at most max_bytes, never ending inside a UTF-8
// multi-byte sequence.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

// An input text (a name, a type) as messages quote it: whole when it has at
// most max_bytes bytes, else its first bytes cut at a character boundary and
// ended by "...", like the excerpts of other quoted values.
std::string text_excerpt(const std::string& text, std::size_t max_bytes = 64);

// How messages name a structure entry or a geometry object inside one: its
// place in the description (`struct_list[3]`, `struct_list[3].operand_a`)
// and, when the structure has one, its "name":
//   struct_list[3].operand_a (structure "waveguide")
// An empty `where` (an object loaded on its own) is "the geometry object".
std::string entry_label(const std::string& where, const std::string& structure_name);

}  // namespace vexlam
