#include "common/message_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace vexlam {

namespace {

// The length of the well-formed UTF-8 sequence at s[0, n), or 0 when the
// first byte does not start one (a stray continuation byte, a lead byte
// without its continuation, an overlong form, a surrogate, a code point
// beyond U+10FFFF). The code point is stored in `code`.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n, uint32_t& code) {
  const unsigned char b = s[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  std::size_t length = 0;
  uint32_t lowest = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, code = b & 0x1Fu, lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, code = b & 0x0Fu, lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, code = b & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (s[i] & 0x3Fu);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The characters that are escaped rather than written: those that would
// break a message's line (the C0 controls, DEL, the C1 controls, U+2028 and
// U+2029) and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069), which make a terminal show the text after
// them in another order than it has.
bool is_escaped_character(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// One character of an input text as messages write it: \xHH for a byte that
// does not start a well-formed UTF-8 sequence, an escape for the characters
// above (and, with `quotes`, for `"` and `\`), else the character itself.
// Returns how many input bytes it took; the written text goes to `unit`.
std::size_t escape_unit(const unsigned char* s, std::size_t n, bool quotes, char (&unit)[8],
                        std::size_t& size) {
  static const char hex[] = "0123456789abcdef";
  uint32_t code = 0;
  const std::size_t length = utf8_sequence(s, n, code);
  if (length == 0) {
    unit[0] = '\\', unit[1] = 'x', unit[2] = hex[s[0] >> 4], unit[3] = hex[s[0] & 15u];
    size = 4;
    return 1;
  }
  if (is_escaped_character(code)) {
    unit[0] = '\\';
    if (code == '\n' || code == '\r' || code == '\t') {
      unit[1] = code == '\n' ? 'n' : code == '\r' ? 'r' : 't';
      size = 2;
    } else {
      unit[1] = 'u';
      for (int d = 0; d < 4; ++d) unit[2 + d] = hex[(code >> (12 - 4 * d)) & 15u];
      size = 6;
    }
  } else if (quotes && (code == '"' || code == '\\')) {
    unit[0] = '\\', unit[1] = static_cast<char>(code);
    size = 2;
  } else {
    std::memcpy(unit, s, length);
    size = length;
  }
  return length;
}

// `text` escaped, appended to `out`: its first whole characters and escapes
// within max_bytes, and "..." when any was left out. Returns whether it was
// cut.
bool append_escaped(std::string& out, std::string_view text, std::size_t max_bytes, bool quotes) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t start = out.size();
  std::size_t at = 0;
  char unit[8];
  while (at < n) {
    std::size_t size = 0;
    const std::size_t length = escape_unit(s + at, n - at, quotes, unit, size);
    if (out.size() - start + size > max_bytes) {
      out += "...";
      return true;
    }
    out.append(unit, size);
    at += length;
  }
  return false;
}

// A path escaped: whole when it fits within max_bytes, else its start and
// its end around "...", the end being the last component (from the last
// '/') when that leaves room for a start, so that the name a message is
// about is not the part that is cut away.
std::string escaped_path(std::string_view path, std::size_t max_bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  const std::size_t n = path.size();
  const std::size_t slash = path.rfind('/');
  std::string out;
  std::vector<std::size_t> starts;  // where each escaped character starts in `out`
  std::size_t tail = 0;             // where the last component starts in `out`
  std::size_t at = 0;
  char unit[8];
  while (at < n) {
    std::size_t size = 0;
    const std::size_t length = escape_unit(s + at, n - at, true, unit, size);
    if (at == slash) tail = out.size();
    starts.push_back(out.size());
    out.append(unit, size);
    at += length;
  }
  if (out.size() <= max_bytes) return out;
  // The least of the start that a cut keeps beside a whole last component.
  constexpr std::size_t LEAST_START = 16;
  if (slash == std::string_view::npos || out.size() - tail + LEAST_START > max_bytes) {
    // No component fits whole: the end's last characters, half the bound.
    const std::size_t room = max_bytes / 2;
    tail = out.size();
    for (auto u = starts.rbegin(); u != starts.rend() && out.size() - *u <= room; ++u) tail = *u;
  }
  // The start: the units that end within what the end leaves.
  const std::size_t room = max_bytes - (out.size() - tail);
  std::size_t head = 0;
  for (std::size_t u = 1; u <= starts.size(); ++u) {
    const std::size_t end = u < starts.size() ? starts[u] : out.size();
    if (end > room) break;
    head = end;
  }
  return out.substr(0, head) + "..." + out.substr(tail);
}

// Whether `text` reads back as v, with a margin: a text lying exactly
// halfway between v and a neighbour reads back as v only because ties go to
// the even one, so it is checked again nudged a little up and a little down.
template <class T>
bool reads_back(const char* text, const char* end, T v) noexcept {
  const auto read = [v](const char* first, const char* last) {
    T back{};
    const auto r = std::from_chars(first, last, back);
    return r.ec == std::errc() && r.ptr == last && back == v;
  };
  if (!read(text, end)) return false;
  const char* exponent = std::find(text, end, 'e');
  const bool point = std::find(text, exponent, '.') != exponent;
  const std::size_t digits = static_cast<std::size_t>(exponent - text);
  if (digits == 0 || exponent[-1] < '1' || exponent[-1] > '9') return true;
  constexpr std::size_t NUDGE = 26;
  char nudged[32 + NUDGE + 2];
  for (const bool up : {true, false}) {
    std::memcpy(nudged, text, digits);
    std::size_t at = digits;
    if (!up) --nudged[at - 1];
    if (!point) nudged[at++] = '.';
    std::memset(nudged + at, up ? '0' : '9', NUDGE);
    at += NUDGE;
    if (up) nudged[at - 1] = '1';
    std::memcpy(nudged + at, exponent, static_cast<std::size_t>(end - exponent));
    at += static_cast<std::size_t>(end - exponent);
    if (!read(nudged, nudged + at)) return false;
  }
  return true;
}

// A number as a sign, `count` significant digits and a power of ten: the
// value digits[0].digits[1]... x 10^exponent.
struct Decimal {
  bool negative = false;
  int count = 0;
  int exponent = 0;
  char digits[24] = {};
};

// The nearest decimal of v with `count` significant digits.
template <class T>
Decimal nearest_decimal(T v, int count) noexcept {
  char buffer[48];
  const char* const end =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, count - 1)
          .ptr;
  Decimal d;
  const char* at = buffer;
  if (*at == '-') d.negative = true, ++at;
  for (; at < end && *at != 'e'; ++at) {
    if (*at != '.') d.digits[d.count++] = *at;
  }
  if (at < end) std::from_chars(at + 1 + (at[1] == '+'), end, d.exponent);
  return d;
}

// The decimal of the same length one unit of its last digit further from
// zero (up) or nearer to it; at a power of ten the length stays and the
// exponent moves ("9.99" and "1.00" are neighbours).
Decimal neighbour(Decimal d, bool up) noexcept {
  int at = d.count - 1;
  if (up) {
    for (; at >= 0 && d.digits[at] == '9'; --at) d.digits[at] = '0';
    if (at >= 0) {
      ++d.digits[at];
    } else {
      d.digits[0] = '1';
      ++d.exponent;
    }
  } else {
    for (; at >= 0 && d.digits[at] == '0'; --at) d.digits[at] = '9';
    if (at < 0) return d;  // zero has no neighbour nearer to zero
    --d.digits[at];
    if (d.digits[0] == '0') {
      for (int k = 0; k < d.count; ++k) d.digits[k] = '9';
      --d.exponent;
    }
  }
  return d;
}

// The digits of `d` with the point after the first: "1.25", "3".
char* mantissa_text(const Decimal& d, char* out) noexcept {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    for (int k = 1; k < d.count; ++k) *out++ = d.digits[k];
  }
  return out;
}

// `d` in scientific form, for reading back: "-1.25e-7". Returns the end.
char* scientific_text(const Decimal& d, char* out) noexcept {
  if (d.negative) *out++ = '-';
  out = mantissa_text(d, out);
  *out++ = 'e';
  return std::to_chars(out, out + 8, d.exponent).ptr;
}

// `d` as printf's %g writes a number with d.count significant digits, with
// its default precision of 6 as the least: plain digits when the exponent
// is from -4 up to below the larger of d.count and 6 ("100", "1234567",
// "0.0015"), else scientific form with a signed exponent of at least two
// digits ("1e+06", "1.2345679e+09", "2.5e-05").
char* g_text(const Decimal& d, char* out) noexcept {
  if (d.negative) *out++ = '-';
  const int x = d.exponent;
  if (x >= -4 && x < std::max(d.count, 6)) {
    if (x < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int k = 0; k < -x - 1; ++k) *out++ = '0';
      for (int k = 0; k < d.count; ++k) *out++ = d.digits[k];
      return out;
    }
    for (int k = 0; k <= x; ++k) *out++ = k < d.count ? d.digits[k] : '0';
    if (d.count > x + 1) {
      *out++ = '.';
      for (int k = x + 1; k < d.count; ++k) *out++ = d.digits[k];
    }
    return out;
  }
  out = mantissa_text(d, out);
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  const int magnitude = x < 0 ? -x : x;
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

template <class T>
bool reads_back_as(const Decimal& d, T v) noexcept {
  char text[40];
  const char* end = scientific_text(d, text);
  return reads_back(text, end, v);
}

template <class T>
void shortest_digits(T v, char (&text)[32]) noexcept {
  if (v != v || v - v != 0) {
    // Not-a-number and the infinities have one text only.
    const char* name = v != v ? "nan" : v < 0 ? "-inf" : "inf";
    std::memcpy(text, name, std::strlen(name) + 1);
    return;
  }
  const int most = sizeof(T) == sizeof(float) ? 9 : 17;
  Decimal found;
  for (int count = 1; count <= most; ++count) {
    // The nearest text of each length first. Just below a power of two the
    // values lie closer together than above it, so there the nearest text
    // can fall outside the value's rounding range while its neighbour on
    // the other side reads back.
    found = nearest_decimal(v, count);
    if (reads_back_as(found, v)) break;
    const Decimal up = neighbour(found, true), down = neighbour(found, false);
    if (reads_back_as(up, v)) {
      found = up;
      break;
    }
    if (reads_back_as(down, v)) {
      found = down;
      break;
    }
  }
  *g_text(found, text) = '\0';
}

}  // namespace

std::string in_quotes(std::string_view text, std::size_t max_bytes) {
  std::string out;
  append_in_quotes(out, text, max_bytes);
  return out;
}

bool append_in_quotes(std::string& out, std::string_view text, std::size_t max_bytes) {
  out += '"';
  const bool cut = append_escaped(out, text, max_bytes, true);
  out += '"';
  return cut;
}

std::string path_in_quotes(std::string_view path, std::size_t max_bytes) {
  return '"' + escaped_path(path, max_bytes) + '"';
}

std::string text_excerpt(std::string_view text, std::size_t max_bytes) {
  std::string out;
  append_escaped(out, text, max_bytes, false);
  return out;
}

std::size_t utf8_boundary(const char* text, std::size_t n) noexcept {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Back over at most three continuation bytes to the last lead byte.
  std::size_t lead = n;
  while (lead > 0 && n - lead < 3 && (byte(lead - 1) & 0xC0u) == 0x80u) --lead;
  if (lead == 0) return n;
  const unsigned char b = byte(lead - 1);
  const std::size_t length = b < 0xC0 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  return n - (lead - 1) >= length ? n : lead - 1;
}

std::size_t escaped_text_boundary(const char* text, std::size_t n) noexcept {
  std::size_t at = 0;
  while (at < n) {
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (b == '\\') {
      const char kind = at + 1 < n ? text[at + 1] : '\0';
      length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
    } else if (b >= 0xC0) {
      length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    }
    if (length > n - at) return at;
    at += length;
  }
  return n;
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  return text.substr(0, utf8_boundary(text.data(), max_bytes));
}

NumberText::NumberText(float v) noexcept { shortest_digits(v, text_); }

NumberText::NumberText(double v) noexcept { shortest_digits(v, text_); }

std::string number_text(double v) { return NumberText(v).c_str(); }

std::string values_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

std::string entry_label(const std::string& where, const std::string& structure_name) {
  if (structure_name.empty()) return where;
  return where + " (structure " + in_quotes(structure_name, NAME_TEXT_BYTES) + ")";
}

}  // namespace vexlam
