#include "common/message_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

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

// The characters that would break a message's line or hide in it.
bool is_control(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

// `text` escaped, its first whole characters and escapes within max_bytes,
// and "..." when any was left out.
std::string escaped(std::string_view text, std::size_t max_bytes, bool quotes) {
  static const char hex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::string out;
  out.reserve(text.size() < max_bytes ? text.size() + 8 : max_bytes + 8);
  std::size_t kept = 0;  // out.size() after the last unit that fits
  std::size_t at = 0;
  char unit[8];
  while (at < n) {
    uint32_t code = 0;
    std::size_t length = utf8_sequence(s + at, n - at, code);
    std::size_t size = 0;
    if (length == 0) {
      length = 1;
      unit[0] = '\\', unit[1] = 'x', unit[2] = hex[s[at] >> 4], unit[3] = hex[s[at] & 15u];
      size = 4;
    } else if (is_control(code)) {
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
      std::memcpy(unit, s + at, length);
      size = length;
    }
    at += length;
    out.append(unit, size);
    if (out.size() > max_bytes) break;  // it will be cut here
    kept = out.size();
  }
  if (out.size() <= max_bytes) return out;
  out.resize(kept);
  out += "...";
  return out;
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

template <class T>
void shortest_digits(T v, char (&text)[32]) noexcept {
  char* const last = text + sizeof text - 1;
  const int most = sizeof(T) == sizeof(float) ? 9 : 17;
  int digits = 1;
  char* end = text;
  for (; digits <= most; ++digits) {
    end = std::to_chars(text, last, v, std::chars_format::general, digits).ptr;
    // Not-a-number and the infinities have one text only.
    if (v != v || reads_back(text, end, v)) break;
  }
  // As printf's %g with its default precision: plain digits for a number
  // from 1e-4 up to 1e6, where the digits alone would show scientific form
  // ("100", not "1e+02").
  const char* exponent = std::find(text, end, 'e');
  if (exponent != end) {
    int power = 0;
    std::from_chars(exponent + 1 + (exponent[1] == '+'), end, power);
    if (power >= 0 && power < 6) {
      end = std::to_chars(text, last, v, std::chars_format::fixed, 0).ptr;
    }
  }
  *end = '\0';
}

}  // namespace

std::string in_quotes(std::string_view text, std::size_t max_bytes) {
  return '"' + escaped(text, max_bytes, true) + '"';
}

std::string text_excerpt(std::string_view text, std::size_t max_bytes) {
  return escaped(text, max_bytes, false);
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

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  return text.substr(0, utf8_boundary(text.data(), max_bytes));
}

NumberText::NumberText(float v) noexcept { shortest_digits(v, text_); }

NumberText::NumberText(double v) noexcept { shortest_digits(v, text_); }

std::string number_text(double v) { return NumberText(v).c_str(); }

std::string entry_label(const std::string& where, const std::string& structure_name) {
  if (structure_name.empty()) return where;
  return where + " (structure " + in_quotes(structure_name, NAME_TEXT_BYTES) + ")";
}

}  // namespace vexlam
