#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vexlam {

// A value of the simulation description together with the path that names it in
// messages (`struct_list[3].mat_index`). Member access never throws on a
// missing key: as the loader's rules have it, a missing key reads as
// null, and the typed readers below report "missing" or "null" for a value
// that is required. Every failure throws InputError with the path.
class JsonField {
 public:
  JsonField(const nlohmann::json& value, std::string path, bool missing = false)
      : value_(&value), path_(std::move(path)), missing_(missing) {}

  const nlohmann::json& json() const { return *value_; }
  const std::string& path() const { return path_; }

  bool is_missing() const { return missing_; }
  // Missing or null.
  bool is_null() const { return value_->is_null(); }
  bool is_object() const { return value_->is_object(); }
  bool is_array() const { return value_->is_array(); }
  bool is_string() const { return value_->is_string(); }
  // A JSON number (integer or floating-point; not a boolean).
  bool is_number() const { return value_->is_number(); }

  // Whether this is an object that has the key (its value may be null).
  bool has(const char* key) const;
  // Whether this is an object that has the key with a non-null value.
  bool has_value(const char* key) const;

  // Member `key` of this object; a missing key gives a missing (null) field.
  // Throws when this value is not an object.
  JsonField operator[](const char* key) const;
  // Element i of this array; throws when this is not an array or has no
  // element i.
  JsonField operator[](size_t i) const;

  // Throws unless this is an array of at least min_size elements; returns its
  // element count.
  size_t array_size(size_t min_size = 0) const;
  // Throws unless this is an object.
  void require_object() const;

  // A 32-bit float field: a number (rounded to float) or a boolean (0 or 1).
  // A number of magnitude above FLT_MAX throws (the documented stand-in for
  // infinity, 1e20, is well inside the range).
  float as_float() const;
  // A double value: a number only.
  double as_double() const;
  // An integer field: a boolean (0 or 1), an integer (its low 32 bits) or a
  // floating-point number (truncated toward zero, then its low 32 bits).
  int32_t as_int32() const;
  // A boolean only.
  bool as_bool() const;
  // A boolean, or a number that counts as true when the low eight bits of its
  // integer part are not all zero.
  bool as_flag() const;
  // A string only.
  std::string as_string() const;

  // Throws InputError "<path>: <problem>".
  [[noreturn]] void fail(const std::string& problem) const;

 private:
  const nlohmann::json* value_;
  std::string path_;
  bool missing_;
};

// "number", "string \"abc\"", "array", ... for messages (no deep dump).
std::string describe_json_value(const nlohmann::json& value);

// Integer part of x modulo 2^bits, as the low bits of a two's-complement
// integer (bits 8 or 32). x must be finite.
int64_t low_bits_of_integer_part(double x, int bits);

}  // namespace vexlam
