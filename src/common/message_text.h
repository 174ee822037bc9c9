#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlam {

// Pieces of the texts that messages are built from. A message is always one
// line of valid UTF-8 whatever the input holds, and a long input text never
// pushes the explanation after it out of the line: every input text is
// escaped and bounded on its own before it goes into a message.

// How many bytes of an input text, escaped, a message shows at most besides
// the "..." that marks a cut: names, types and JSON values, and paths (files,
// HDF5 objects).
inline constexpr std::size_t NAME_TEXT_BYTES = 64;
inline constexpr std::size_t PATH_TEXT_BYTES = 256;

// `text` between double quotes, as messages show names and keys: escaped
// (below), and when the escaped text is longer than max_bytes, its first
// whole characters and escapes within max_bytes, ended by "..." inside the
// quotes. Escaped are the characters that would break a message's line or
// reorder what a terminal shows of it: the C0 controls (\n, \r, \t, the
// others as \u00XX), DEL and the C1 controls (\u00XX), U+2028 and U+2029,
// and the bidirectional controls U+202A-U+202E and U+2066-U+2069 (\uXXXX,
// hex in lowercase); bytes that are not UTF-8 as \xHH; and `"` and `\` as
// \" and \\.
std::string in_quotes(std::string_view text, std::size_t max_bytes);

// The same appended to `out`; returns whether the text was cut.
bool append_in_quotes(std::string& out, std::string_view text, std::size_t max_bytes);

// A file path or an HDF5 object path between double quotes, escaped as
// in_quotes does. When the escaped path is longer than max_bytes, its
// middle is cut: its first characters, "...", and its last component from
// the last '/' whole (so "/subdomains/xéé...éé/span_inds" still names what
// it is about), the start and the end together within max_bytes. A last
// component too long for that keeps its last characters, within half the
// bound.
std::string path_in_quotes(std::string_view path, std::size_t max_bytes = PATH_TEXT_BYTES);

// An input text as the fixed rejection lines show it inside their own
// quoting ('...'): escaped and bounded as in_quotes does, except that quotes
// and backslashes stay as they are.
std::string text_excerpt(std::string_view text, std::size_t max_bytes = NAME_TEXT_BYTES);

// The length of the longest prefix of text[0, n) that does not end inside a
// UTF-8 multi-byte sequence (the text before n is assumed to be UTF-8).
std::size_t utf8_boundary(const char* text, std::size_t n) noexcept;

// The length of the longest prefix of text[0, n) of a text that these
// helpers escaped (a label built from their pieces) that ends neither inside
// a UTF-8 character nor inside one of their escapes (\n, \", \xHH,
// \uXXXX): where such a text can be cut. Allocates nothing.
std::size_t escaped_text_boundary(const char* text, std::size_t n) noexcept;

// The first bytes of `text`, at most max_bytes, never ending inside a UTF-8
// multi-byte sequence.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

// "1 value", "2 values".
std::string values_text(std::size_t count);

// A number as messages show it: the fewest significant digits that read
// back as the same value, a float as a float and a double as a double, in
// the form of printf's %g with at least its default precision: plain
// digits when the power of ten is from -4 up to below the larger of the
// digit count and 6 ("-1.1", "0.3", "100", "1234567"), else scientific
// form ("1e+06", "1.2345679e+09", "2e+14"); "inf", "-inf", "nan". A text
// that lies exactly halfway between the value and a neighbour is not taken,
// since it reads back only because ties go to the even one: the float
// 1234567936 is "1.2345679e+09", not "1.234568e+09". Held in the object
// itself: it allocates nothing, so the internal-error exit may show values
// with it on any thread.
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
