#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlam {

// Pieces of the texts that messages are built from. A message is always one
// line of valid UTF-8 whatever the input holds, and a long input text never
// pushes the explanation after it out of the line: every input text is
// escaped and bounded on its own before it goes into a message.

// How many bytes of an input text, escaped, a message shows before it cuts
// the text with "...": names and types, and paths (files, HDF5 objects).
inline constexpr std::size_t NAME_TEXT_BYTES = 64;
inline constexpr std::size_t PATH_TEXT_BYTES = 256;

// `text` between double quotes, as messages show paths, names and keys:
// control characters escaped (\n, \r, \t, others as \u00XX, DEL, the C1
// controls and the Unicode line and paragraph separators too), bytes that
// are not UTF-8 as \xHH, and `"` and `\` as \" and \\. When the escaped text
// is longer than max_bytes, its first whole characters and escapes within
// max_bytes are shown, ended by "..." inside the quotes.
std::string in_quotes(std::string_view text, std::size_t max_bytes = PATH_TEXT_BYTES);

// An input text as the fixed rejection lines show it inside their own
// quoting ('...'): escaped and bounded as in_quotes does, except that quotes
// and backslashes stay as they are.
std::string text_excerpt(std::string_view text, std::size_t max_bytes = NAME_TEXT_BYTES);

// The length of the longest prefix of text[0, n) that does not end inside a
// UTF-8 multi-byte sequence (the text before n is assumed to be UTF-8).
std::size_t utf8_boundary(const char* text, std::size_t n) noexcept;

// The first bytes of `text`, at most max_bytes, never ending inside a UTF-8
// multi-byte sequence.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

// A number as messages show it: the fewest significant digits that read
// back as the same value, in the form of printf's %g ("-1.1", "0.3",
// "1.2345679e+09", "2e+14", "inf", "nan"). A float is read back as a float,
// a double as a double. Held in the object itself: it allocates nothing, so
// the internal-error exit may show values with it on any thread.
class NumberText {
 public:
  explicit NumberText(float v) noexcept;
  explicit NumberText(double v) noexcept;
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[32];
};

// The same as a string, for messages that are built as strings.
std::string number_text(double v);

// How messages name a structure entry or a geometry object inside one: its
// place in the description (`struct_list[3]`, `struct_list[3].operand_a`)
// and, when the structure has one, its "name":
//   struct_list[3].operand_a (structure "waveguide")
// (an object loaded on its own has no place; the geometry loader names it
// as an unnamed geometry instead).
std::string entry_label(const std::string& where, const std::string& structure_name);

}  // namespace vexlam
