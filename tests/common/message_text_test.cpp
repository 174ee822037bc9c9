#include "common/message_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vexlam {
namespace {

struct FloatCase {
  float value;
  const char* text;
};

TEST(NumberText, FloatsTakeTheFewestDigitsThatReadBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {-1.1f, "-1.1"},
      {0.3f, "0.3"},
      {1.23456789e9f, "1.2345679e+09"},  // not the 10 digits of 1234567936
      {2e14f, "2e+14"},
      {1e-30f, "1e-30"},
      {1.0020833f, "1.0020833"},
      {0.99999994f, "0.99999994"},
      {16777216.0f, "16777216"},
      {100.0f, "100"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      // Just below a power of two the nearest text of a length can miss
      // while the one on the other side reads back.
      {std::ldexp(1.0f, -96), "1.2621775e-29"},
      {std::ldexp(1.0f, 87), "1.5474251e+26"},
      {std::ldexp(1.0f, 90), "1.2379401e+27"},
      {-std::ldexp(1.0f, 90), "-1.2379401e+27"},
      // Plain digits up to below the larger of the digit count and 6.
      {1e6f, "1e+06"},
      {1234567.0f, "1234567"},
      {123456.0f, "123456"},
      {1e-4f, "0.0001"},
      {2.5e-5f, "2.5e-05"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nanf(""), "nan"},
  };
  for (const FloatCase& c : cases) EXPECT_STREQ(NumberText(c.value).c_str(), c.text) << c.text;
}

// Over random bit patterns: every text reads back by the C library, not by
// the code under test.
TEST(NumberText, RandomValuesReadBack) {
  std::mt19937_64 random(12345);
  for (int n = 0; n < 200000; ++n) {
    const uint64_t bits = random();
    float f;
    const auto low = static_cast<uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    const NumberText ft(f), dt(d);
    if (!std::isnan(f)) {
      EXPECT_EQ(std::strtof(ft.c_str(), nullptr), f) << ft.c_str();
    }
    if (!std::isnan(d)) {
      EXPECT_EQ(std::strtod(dt.c_str(), nullptr), d) << dt.c_str();
    }
  }
}

struct DoubleCase {
  double value;
  const char* text;
};

TEST(NumberText, DoublesAreReadBackAsDoubles) {
  const DoubleCase cases[] = {
      {-1.1, "-1.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::ldexp(1.0, -22), "2.384185791015625e-07"},
      {1.5, "1.5"},
      {-1.5e-3, "-0.0015"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {static_cast<double>(1.23456789e9f), "1234567936"},  // exact as a double
      {std::ldexp(1.0, -1007), "7.291122019556398e-304"},
      {-std::ldexp(1.0, -1007), "-7.291122019556398e-304"},
      {1e6, "1e+06"},
      {1e100, "1e+100"},
  };
  for (const DoubleCase& c : cases) EXPECT_STREQ(NumberText(c.value).c_str(), c.text) << c.text;
  EXPECT_EQ(number_text(-1.1), "-1.1");
}

// The significant digits of a text that NumberText wrote: "0.0015" has 2,
// "1.2345679e+09" 8, "100" 1.
int significant_digits(const std::string& text) {
  std::string digits;
  for (const char ch : text.substr(0, text.find('e'))) {
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

// The fewest significant digits of a decimal lying strictly inside the
// rounding range of v (a midpoint reads back only by the tie rule), found
// by the C library's own conversion rounding upward: the least decimal of
// each length at or above the lower midpoint, and the one after it when
// that is the midpoint itself.
template <class T>
int fewest_digits_reference(T v) {
  const long double below = std::nextafter(v, T(0)), above = std::nextafter(v, 2 * v);
  const long double low = (below + v) / 2, high = (v + above) / 2;  // exact in long double
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  int found = 0;
  for (int count = 1; count <= 40 && found == 0; ++count) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", count - 1, low);
    long double d = std::strtold(text, nullptr);
    if (d == low) {
      std::snprintf(text, sizeof text, "%.*Le", count - 1,
                    std::nextafter(low, std::numeric_limits<long double>::infinity()));
      d = std::strtold(text, nullptr);
    }
    if (d < high) found = count;
  }
  std::fesetround(saved);
  return found;
}

// Every power of two of both types, where the rounding range is lopsided.
TEST(NumberText, PowersOfTwoTakeTheFewestDigits) {
  for (int e = -149; e <= 127; ++e) {
    const float v = std::ldexp(1.0f, e);
    const std::string text = NumberText(v).c_str();
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(significant_digits(text), fewest_digits_reference(v)) << "2^" << e << ": " << text;
    EXPECT_EQ(std::string(NumberText(-v).c_str()), "-" + text);
  }
  for (int e = -1074; e <= 1023; ++e) {
    const double v = std::ldexp(1.0, e);
    const std::string text = NumberText(v).c_str();
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(significant_digits(text), fewest_digits_reference(v)) << "2^" << e << ": " << text;
  }
}

struct TextCase {
  std::string text;
  std::string quoted;   // in_quotes(text)
  std::string excerpt;  // text_excerpt(text)
};

TEST(MessageText, InputTextsAreEscapedToOneLineOfUtf8) {
  const TextCase cases[] = {
      {"wg", "\"wg\"", "wg"},
      {"", "\"\"", ""},
      // A line break or a NUL would split or end the message.
      {"wg\nError: injected", "\"wg\\nError: injected\"", "wg\\nError: injected"},
      {std::string("ri\0ng", 5), "\"ri\\u0000ng\"", "ri\\u0000ng"},
      {"a\tb\rc\x1b", "\"a\\tb\\rc\\u001b\"", "a\\tb\\rc\\u001b"},
      {"del\x7f", "\"del\\u007f\"", "del\\u007f"},
      // The C1 controls and the Unicode line and paragraph separators.
      {"nel\xc2\x85", "\"nel\\u0085\"", "nel\\u0085"},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"ls\\u2028ps\\u2029\"", "ls\\u2028ps\\u2029"},
      // The bidirectional controls, which reorder what a terminal shows; the
      // characters beside them stay.
      {"a\xe2\x80\xaetxt.exe", "\"a\\u202etxt.exe\"", "a\\u202etxt.exe"},
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\"\\u202a\\u2066\\u2069\"",
       "\\u202a\\u2066\\u2069"},
      {"\xe2\x80\xa9\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\"\\u2029\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\"",
       "\\u2029\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Quotes and backslashes only inside double quotes.
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/"},
      // Characters stay as they are.
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"",
       "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
      // Bytes that are not UTF-8: stray, cut, overlong, surrogate, too high.
      {"a\xff"
       "b\x80",
       "\"a\\xffb\\x80\"", "a\\xffb\\x80"},
      {"cut\xc3", "\"cut\\xc3\"", "cut\\xc3"},
      {"\xe2\x82", "\"\\xe2\\x82\"", "\\xe2\\x82"},
      {"\xc0\xaf", "\"\\xc0\\xaf\"", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\"", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\"", "\\xf4\\x90\\x80\\x80"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(in_quotes(c.text, NAME_TEXT_BYTES), c.quoted) << c.quoted;
    EXPECT_EQ(path_in_quotes(c.text), c.quoted) << c.quoted;
    EXPECT_EQ(text_excerpt(c.text), c.excerpt) << c.excerpt;
  }
}

TEST(MessageText, LongTextsAreCutBetweenCharactersAndEscapes) {
  const std::string a63(63, 'a');
  // At the bound the text is whole; one byte more and it is cut.
  EXPECT_EQ(text_excerpt(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(text_excerpt(std::string(65, 'a')), std::string(64, 'a') + "...");
  // Neither a character nor an escape is split at the bound.
  EXPECT_EQ(text_excerpt(a63 + "\xc3\xa9"), a63 + "...");
  EXPECT_EQ(text_excerpt(a63 + std::string(1, '\0')), a63 + "...");
  EXPECT_EQ(text_excerpt(a63 + "\xff"), a63 + "...");
  EXPECT_EQ(in_quotes(a63 + "\"", NAME_TEXT_BYTES), "\"" + a63 + "...\"");
  // The bound counts the escaped text: 20 NULs are 120 bytes shown.
  EXPECT_EQ(text_excerpt(std::string(20, '\0')), [] {
    std::string s;
    for (int n = 0; n < 10; ++n) s += "\\u0000";
    return s + "...";
  }());
}

// `text` between double quotes, built by appending: GCC 12 warns wrongly
// about overlapping copies when operator+ puts a literal before a temporary.
std::string quoted(const std::string& text) {
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

// A cut path keeps its start and its last component, which names what the
// message is about.
TEST(MessageText, LongPathsAreCutInTheMiddle) {
  std::string accents;
  for (int n = 0; n < 10000; ++n) accents += "\xc3\xa9";  // é
  const std::string group = "/subdomains/x" + accents;
  const std::string shown = path_in_quotes(group + "/span_inds");
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.substr(0, 14), "\"/subdomains/x");
  EXPECT_EQ(shown.substr(shown.size() - 16), "\xc3\xa9.../span_inds\"");
  EXPECT_LE(shown.size() - 5, PATH_TEXT_BYTES);      // less the quotes and the mark
  EXPECT_GE(shown.size() - 5, PATH_TEXT_BYTES - 1);  // only a character's part is lost
  // At the bound the path is whole.
  const std::string whole = std::string("/").append(PATH_TEXT_BYTES - 1, 'd');
  EXPECT_EQ(path_in_quotes(whole), quoted(whole));
  // A file name longer than the bound keeps its end, within half the bound;
  // the start fills the rest.
  const std::string name = "/data/" + std::string(300, 'n') + ".json";
  const std::string cut_name = path_in_quotes(name, 40);
  EXPECT_EQ(cut_name,
            quoted("/data/" + std::string(14, 'n') + "..." + std::string(15, 'n') + ".json"));
  // The cut falls between escapes, never inside one.
  const std::string controls = std::string("/").append(100, '\x01').append("/f");
  std::string escapes;
  for (int n = 0; n < 4; ++n) escapes += "\\u0001";
  EXPECT_EQ(path_in_quotes(controls, 30), quoted("/" + escapes + ".../f"));
}

// Whether text is well-formed UTF-8 holding none of the characters that
// messages escape.
bool one_clean_line(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (n == 0 || i + n > text.size()) return false;
    uint32_t code = n == 1 ? lead : lead & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (b & 0x3Fu);
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
        (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) {
      return false;
    }
    i += n;
  }
  return true;
}

// Random byte strings, slashes and multi-byte characters among them: every
// cut path is one clean line within its bound, whole when it fits, and keeps
// a last component that fits.
TEST(MessageText, RandomPathsStayOneBoundedLine) {
  std::mt19937 random(2027);
  const char* const pieces[] = {"/", "a", "\xc3\xa9", "\xe2\x80\xae", "\x01", "\xff", "\"", "\\"};
  for (int n = 0; n < 20000; ++n) {
    std::string path;
    const int length = static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) path += pieces[random() % std::size(pieces)];
    const size_t bound = 8 + random() % 100;
    const std::string shown = path_in_quotes(path, bound);
    ASSERT_TRUE(one_clean_line(shown)) << shown;
    const std::string whole = in_quotes(path, 100000);
    const std::string inner = shown.substr(1, shown.size() - 2);
    if (whole.size() - 2 <= bound) {
      EXPECT_EQ(shown, whole);
      continue;
    }
    const size_t mark = inner.find("...");
    ASSERT_NE(mark, std::string::npos) << shown;
    EXPECT_LE(inner.size() - 3, bound) << shown;
    // The start and the end are the whole text's own, cut between escapes.
    const std::string body = whole.substr(1, whole.size() - 2);
    EXPECT_EQ(body.compare(0, mark, inner, 0, mark), 0) << shown;
    const std::string end = inner.substr(mark + 3);
    EXPECT_TRUE(body.size() >= end.size() &&
                body.compare(body.size() - end.size(), end.size(), end) == 0)
        << shown;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string last = in_quotes(path.substr(slash), 100000);
      if (last.size() - 2 + 16 <= bound) {
        EXPECT_EQ(end, last.substr(1, last.size() - 2)) << shown;
      }
    }
  }
}

// A label built of escaped pieces is cut between characters and escapes.
TEST(MessageText, EscapedTextBoundaryKeepsEscapesWhole) {
  const std::string label = "a\\u00e9\\\"\xc3\xa9\\xff";  // a \u00e9 \" é \xff
  const size_t expected[] = {0, 1, 1, 1, 1, 1, 1, 7, 7, 9, 9, 11, 11, 11, 11, 15};
  for (size_t n = 0; n <= label.size(); ++n) {
    EXPECT_EQ(escaped_text_boundary(label.data(), n), expected[n]) << n;
  }
}

TEST(MessageText, CountsNameOneValueInTheSingular) {
  EXPECT_EQ(values_text(1), "1 value");
  EXPECT_EQ(values_text(0), "0 values");
  EXPECT_EQ(values_text(6), "6 values");
}

TEST(MessageText, Utf8BoundaryNeverEndsInsideACharacter) {
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a, é, €, 😀
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (size_t n = 0; n <= s.size(); ++n) EXPECT_EQ(utf8_boundary(s.data(), n), expected[n]) << n;
  EXPECT_EQ(utf8_prefix(s, 5), "a\xc3\xa9");
}

TEST(MessageText, EntryLabelsQuoteTheStructureName) {
  EXPECT_EQ(entry_label("struct_list[3]", ""), "struct_list[3]");
  EXPECT_EQ(entry_label("struct_list[3].operand_a", "wg \"1\"\n"),
            "struct_list[3].operand_a (structure \"wg \\\"1\\\"\\n\")");
  EXPECT_EQ(entry_label("struct_list[0]", std::string(100, 'n')),
            "struct_list[0] (structure \"" + std::string(64, 'n') + "...\")");
}

}  // namespace
}  // namespace vexlam
