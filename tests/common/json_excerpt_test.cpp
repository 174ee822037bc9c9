#include "common/json_excerpt.h"
#include "common/message_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace vexlam {
namespace {

using nlohmann::json;

// Whether text is well-formed UTF-8 (no cut or stray sequences).
bool valid_utf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0u) != 0x80u) return false;
    }
    i += n;
  }
  return true;
}

TEST(JsonExcerpt, ShortValuesAreTheirCompactText) {
  const json values[] = {json(5),
                         json(-2.5),
                         json(true),
                         json(nullptr),
                         json("abc"),
                         json::array(),
                         json::object(),
                         json::parse(R"([1, "a"])"),
                         json::parse(R"({"b": [1, {}], "a": {"c": null}})")};
  for (const json& v : values) EXPECT_EQ(json_excerpt(v), v.dump()) << v.dump();
}

TEST(JsonExcerpt, LongValuesAreCutAtTheLimit) {
  json long_array = json::array();
  for (int n = 0; n < 1000; ++n) long_array.push_back(n);
  const std::string whole = long_array.dump();
  // The text ends after its last whole piece: a number is never cut, so
  // that "2..." cannot be read as the number 2.
  for (size_t limit : {1u, 10u, 64u, 200u}) {
    std::string kept = whole.substr(0, limit);
    if (std::isdigit(static_cast<unsigned char>(whole[limit]))) {
      kept.erase(kept.find_last_not_of("0123456789") + 1);
    }
    EXPECT_EQ(json_excerpt(long_array, limit), kept + "...") << limit;
  }
  // Exactly at the limit: whole, without the mark.
  EXPECT_EQ(json_excerpt(json::parse("[1,2]"), 5), "[1,2]");
  EXPECT_EQ(json_excerpt(json::parse("[1,2]"), 4), "[1,2...");
  // A long string is escaped only as far as the bound, and keeps its quote.
  const std::string text(100000, 'q');
  EXPECT_EQ(json_excerpt(json(text), 8), "\"qqqqqqqq...\"");
  // Inside an array the string is cut where the bound falls, and so is the
  // array.
  EXPECT_EQ(json_excerpt(json::array({1, text}), 8), "[1,\"qqqqq...\"...");
}

// A value's strings take the escaping of names: one line, escapes whole,
// "..." and the closing quote when cut.
TEST(JsonExcerpt, StringsAreEscapedAndBoundedAsNames) {
  std::string controls;
  for (int n = 0; n < 200; ++n) controls += '\x01';
  std::string ten_escapes;
  for (int n = 0; n < 10; ++n) ten_escapes += "\\u0001";
  const struct {
    json value;
    std::string shown;
  } cases[] = {
      {json("a\u2028b\x7f"
            "c\u0085d\be\f"),
       "\"a\\u2028b\\u007fc\\u0085d\\u0008e\\u000c\""},
      {json("say \"hi\" \\o/\n"), "\"say \\\"hi\\\" \\\\o/\\n\""},
      {json(std::string(200, 'a')), std::string(1, '"').append(64, 'a').append("...\"")},
      {json(controls), std::string(1, '"').append(ten_escapes).append("...\"")},
      {json(std::string(62, 'x') + "\xf0\x9f\x98\x80tail"),
       std::string(1, '"').append(62, 'x').append("...\"")},
      {json::parse(R"({"k\u202e": ["\u2066"]})"), "{\"k\\u202e\":[\"\\u2066\"]}"},
      // Floating numbers as messages write them.
      {json(1e6), "1e+06"},
      {json(3.0), "3"},
      {json(0.1), "0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_excerpt(c.value), c.shown) << c.shown;
}

// Random strings of controls, separators, bidirectional controls, quotes
// and bad bytes, alone and in arrays: the excerpt is one line of UTF-8 that
// holds none of them raw, within its bound.
TEST(JsonExcerpt, RandomStringsStayOneBoundedLine) {
  std::mt19937 random(25);
  const char* const pieces[] = {"a",    "\xc3\xa9", "\xe2\x80\xa8",    "\xe2\x81\xa6",
                                "\x08", "\x7f",     "\xc2\x85",        "\xff",
                                "\"",   "\\",       "\xf0\x9f\x98\x80"};
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    for (int k = 0; k < length; ++k) text += pieces[random() % std::size(pieces)];
    const size_t bound = 1 + random() % 80;
    const json value = random() % 2 ? json(text) : json::array({text, 1.5, text});
    const std::string shown = json_excerpt(value, bound);
    ASSERT_TRUE(valid_utf8(shown)) << shown;
    for (const char* raw : {"\n", "\x08", "\x7f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x81\xa6"}) {
      ASSERT_EQ(shown.find(raw), std::string::npos) << shown;
    }
    // The quotes of the strings, the commas and "..." aside.
    EXPECT_LE(shown.size(), bound + 12) << shown;
  }
}

TEST(JsonExcerpt, NestingOfAnyDepthIsWalkedWithoutRecursion) {
  // 100000 levels: a recursive walk (or a recursive dump) overflows the stack.
  constexpr size_t depth = 100000;
  const json deep_array = json::parse(std::string(depth, '[') + std::string(depth, ']'));
  EXPECT_EQ(json_excerpt(deep_array), std::string(64, '[') + "...");
  std::string object_text;
  for (size_t n = 0; n < depth; ++n) object_text += "{\"k\":";
  object_text += "1" + std::string(depth, '}');
  const json deep_object = json::parse(object_text);
  EXPECT_EQ(json_excerpt(deep_object, 20), object_text.substr(0, 20) + "...");
  // Both documents are destroyed at the end of the test; that must not recurse either.
}

TEST(JsonExcerpt, CutsNeverSplitACharacterAndBadBytesAreEscaped) {
  std::string accents;
  for (int n = 0; n < 50; ++n) accents += "\xc3\xa9";  // é
  for (size_t limit = 1; limit < 20; ++limit) {
    const std::string shown = json_excerpt(json(accents), limit);
    EXPECT_TRUE(valid_utf8(shown)) << limit;
    EXPECT_LE(shown.size(), limit + 5) << limit;  // the quotes and "..."
    const std::string prefix = utf8_prefix(accents, limit);
    EXPECT_TRUE(valid_utf8(prefix)) << limit;
    EXPECT_EQ(prefix.size(), limit - limit % 2) << limit;
  }
  // A value built in memory may hold bytes that are not UTF-8: shown, not thrown.
  const std::string shown =
      json_excerpt(json(std::string("a\xff"
                                    "b")));
  EXPECT_TRUE(valid_utf8(shown));
  EXPECT_EQ(shown, "\"a\\xffb\"");
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
}

}  // namespace
}  // namespace vexlam
