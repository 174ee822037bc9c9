/*
 * Pins down how a JSON holder behaves: read through a const reference it is null before assignment
 * and after a move, and copies own separate documents, so editing one leaves the others unchanged.
 */
#include "model/json_document.h"

#include <gtest/gtest.h>

#include <utility>

#include <nlohmann/json.hpp>

namespace vexlam {
namespace {

using nlohmann::json;

TEST(JsonDocument, ReadsAsNullUntilADocumentIsAssignedAndAfterAMove) {
  JsonDocument doc;
  const JsonDocument& view = doc;
  EXPECT_TRUE(view.get().is_null());
  doc = json{{"a", 1}};
  const json& read = doc;  // the conversion the loaders use
  EXPECT_EQ(read, (json{{"a", 1}}));
  JsonDocument moved = std::move(doc);
  EXPECT_EQ(moved.get(), (json{{"a", 1}}));
  EXPECT_TRUE(static_cast<const JsonDocument&>(doc).get().is_null());
}

TEST(JsonDocument, CopiesAreDeep) {
  JsonDocument doc;
  doc = json{{"a", 1}};
  JsonDocument copy = doc;
  copy.get()["a"] = 2;
  JsonDocument assigned;
  assigned = doc;
  assigned.get()["b"] = 3;
  EXPECT_EQ(doc.get(), (json{{"a", 1}}));
  EXPECT_EQ(copy.get(), (json{{"a", 2}}));
  EXPECT_EQ(assigned.get(), (json{{"a", 1}, {"b", 3}}));
  // Copying a holder that was never assigned must work too, and gives null.
  const JsonDocument empty;
  JsonDocument from_empty = empty;
  EXPECT_TRUE(from_empty.get().is_null());
}

}  // namespace
}  // namespace vexlam
