/*
 * Owns a JSON value through a pointer that may be empty, with an empty pointer read as null. Const
 * reads of an empty holder return one shared static null and allocate nothing, while mutable
 * access first creates a null value to hand out.
 */
#include "model/json_document.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace vexlam {

namespace {

const nlohmann::json& null_document() {
  static const nlohmann::json null_value;
  return null_value;
}

}  // namespace

JsonDocument::JsonDocument() noexcept = default;

JsonDocument::JsonDocument(const JsonDocument& other)
    : document_(other.document_ ? std::make_unique<nlohmann::json>(*other.document_) : nullptr) {}

JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
  // Copying an empty holder this way stores an explicit null, which reads the same as no document.
  if (this != &other) *this = other.get();
  return *this;
}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument::~JsonDocument() = default;

JsonDocument& JsonDocument::operator=(const nlohmann::json& document) {
  // The copy is made before the old value is released, so assigning a part of the held document
  // works.
  document_ = std::make_unique<nlohmann::json>(document);
  return *this;
}

JsonDocument& JsonDocument::operator=(nlohmann::json&& document) {
  document_ = std::make_unique<nlohmann::json>(std::move(document));
  return *this;
}

nlohmann::json& JsonDocument::get() {
  if (!document_) document_ = std::make_unique<nlohmann::json>();
  return *document_;
}

const nlohmann::json& JsonDocument::get() const { return document_ ? *document_ : null_document(); }

}  // namespace vexlam
