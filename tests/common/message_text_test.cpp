#include "common/message_text.h"

#include <gtest/gtest.h>

#include <cmath>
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
    if (!std::isnan(f)) EXPECT_EQ(std::strtof(ft.c_str(), nullptr), f) << ft.c_str();
    if (!std::isnan(d)) EXPECT_EQ(std::strtod(dt.c_str(), nullptr), d) << dt.c_str();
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
  };
  for (const DoubleCase& c : cases) EXPECT_STREQ(NumberText(c.value).c_str(), c.text) << c.text;
  EXPECT_EQ(number_text(-1.1), "-1.1");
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
    EXPECT_EQ(in_quotes(c.text), c.quoted) << c.quoted;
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
  // Paths have a bound of their own.
  const std::string path = "/" + std::string(400, 'd');
  EXPECT_EQ(in_quotes(path), "\"" + path.substr(0, PATH_TEXT_BYTES) + "...\"");
  EXPECT_EQ(in_quotes(path, 10), "\"" + path.substr(0, 10) + "...\"");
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
