#pragma once

// A parsed JSON document held behind a pointer, so that a record can carry
// one without its header pulling in the whole JSON library: files that only
// pass the record along see the library's forward declarations alone.

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace vexlam {

// Reads as the document itself: it converts to a reference to the document,
// which is null until a document is assigned (and again after a move).
// Copies are deep.
class JsonDocument {
 public:
  JsonDocument() noexcept;
  JsonDocument(const JsonDocument& other);
  JsonDocument(JsonDocument&& other) noexcept;
  JsonDocument& operator=(const JsonDocument& other);
  JsonDocument& operator=(JsonDocument&& other) noexcept;
  ~JsonDocument();

  JsonDocument& operator=(const nlohmann::json& document);
  JsonDocument& operator=(nlohmann::json&& document);

  nlohmann::json& get();
  const nlohmann::json& get() const;
  operator nlohmann::json&() { return get(); }
  operator const nlohmann::json&() const { return get(); }

 private:
  std::unique_ptr<nlohmann::json> document_;  // none: the null document
};

}  // namespace vexlam
