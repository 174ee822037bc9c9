#include "model/json_reader.h"

#include <cfloat>
#include <cmath>

#include "common/input_error.h"
#include "common/json_excerpt.h"
#include "common/message_text.h"

namespace vexlam {

namespace {

// Missing fields point at this static value, so their pointer stays valid after the lookup
// returns.
const nlohmann::json& null_value() {
  static const nlohmann::json value;
  return value;
}

std::string member_path(const std::string& parent, const char* key) {
  return parent.empty() ? std::string(key) : parent + "." + key;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string:
      return "the string " + in_quotes(value.get_ref<const std::string&>(), NAME_TEXT_BYTES);
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "the number " + json_excerpt(value);
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array:
      return "an array of " + std::to_string(value.size()) + " elements";
    default: return "a value of another type";
  }
}

int64_t low_bits_of_integer_part(double x, int bits) {
  const double modulus = std::ldexp(1.0, bits);
  double m = std::fmod(std::trunc(x), modulus);  // exact
  // fmod keeps the sign of x, so negative remainders are shifted into 0 .. modulus - 1. With 8
  // bits, -1.5 truncates to -1 and becomes 255; its top bit is set, so 255 - 256 gives -1 again.
  // 300 leaves 44, which has no top bit and stays.
  if (m < 0) m += modulus;
  auto u = static_cast<uint64_t>(m);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return (u & sign) ? static_cast<int64_t>(u) - static_cast<int64_t>(modulus)
                    : static_cast<int64_t>(u);
}

void JsonField::fail(const std::string& problem) const {
  throw InputError(path_.empty() ? problem : path_ + ": " + problem);
}

bool JsonField::has(const char* key) const { return value_->is_object() && value_->contains(key); }

bool JsonField::has_value(const char* key) const {
  if (!value_->is_object()) return false;
  auto it = value_->find(key);
  return it != value_->end() && !it->is_null();
}

void JsonField::require_object() const {
  if (value_->is_object()) return;
  // Tested before the type message, so that an absent key is told apart from an explicit null. If
  // "b" is absent, root["b"]["c"] ends here and reports "b: required key is missing".
  if (missing_) fail("required key is missing");
  fail("expected an object, found " + describe_json_value(*value_));
}

JsonField JsonField::operator[](const char* key) const {
  require_object();
  auto it = value_->find(key);
  if (it == value_->end()) return JsonField(null_value(), member_path(path_, key), true);
  return JsonField(*it, member_path(path_, key));
}

size_t JsonField::array_size(size_t min_size) const {
  if (!value_->is_array()) {
    if (missing_) fail("required key is missing");
    fail("expected an array, found " + describe_json_value(*value_));
  }
  const size_t n = value_->size();
  if (n < min_size) {
    fail("expected an array of at least " + std::to_string(min_size) + " elements, found " +
         std::to_string(n));
  }
  return n;
}

JsonField JsonField::operator[](size_t i) const {
  // Checks type and bound together; the library's own const index is undefined past the end.
  array_size(i + 1);
  return JsonField((*value_)[i], path_ + "[" + std::to_string(i) + "]");
}

float JsonField::as_float() const {
  if (value_->is_boolean()) return value_->get<bool>() ? 1.0f : 0.0f;
  if (value_->is_number_float()) {
    const double x = value_->get<double>();
    // A number rounds to a finite float when it lies below the midpoint
    // between the largest float and 2^128, where rounding would give
    // infinity. Between FLT_MAX and that midpoint it rounds to FLT_MAX, which
    // is given explicitly: the conversion itself has no defined result
    // beyond the largest float.
    constexpr double ROUNDS_TO_INFINITY = 0x1.ffffffp127;  // 2^128 - 2^103
    if (!(std::fabs(x) < ROUNDS_TO_INFINITY)) {
      fail("the number " + json_excerpt(*value_) +
           " is outside the single-precision range (it rounds to infinity as a float; the "
           "largest float is 3.4028235e+38)");
    }
    if (std::fabs(x) > static_cast<double>(FLT_MAX)) return std::copysign(FLT_MAX, x);
    return static_cast<float>(x);
  }
  if (value_->is_number_unsigned()) return static_cast<float>(value_->get<uint64_t>());
  if (value_->is_number_integer()) return static_cast<float>(value_->get<int64_t>());
  if (missing_) fail("required key is missing");
  fail("expected a number, found " + describe_json_value(*value_));
}

// Unlike as_float(), this has no boolean branch, so true and false end in the "expected a number"
// error.
double JsonField::as_double() const {
  if (value_->is_number_float()) return value_->get<double>();
  if (value_->is_number_unsigned()) return static_cast<double>(value_->get<uint64_t>());
  if (value_->is_number_integer()) return static_cast<double>(value_->get<int64_t>());
  if (missing_) fail("required key is missing");
  fail("expected a number, found " + describe_json_value(*value_));
}

int32_t JsonField::as_int32() const {
  if (value_->is_boolean()) return value_->get<bool>() ? 1 : 0;
  if (value_->is_number_unsigned()) {
    // Larger values wrap instead of failing: 4294967295 reads as -1 and 4294967296 as 0.
    return static_cast<int32_t>(static_cast<uint32_t>(value_->get<uint64_t>()));
  }
  if (value_->is_number_integer()) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(value_->get<int64_t>())));
  }
  if (value_->is_number_float()) {
    const double x = value_->get<double>();
    // Infinity and NaN have no integer part, and low_bits_of_integer_part() requires a finite
    // input.
    if (!std::isfinite(x)) fail("expected a finite number, found " + json_excerpt(*value_));
    return static_cast<int32_t>(low_bits_of_integer_part(x, 32));
  }
  if (missing_) fail("required key is missing");
  fail("expected an integer, found " + describe_json_value(*value_));
}

bool JsonField::as_bool() const {
  if (value_->is_boolean()) return value_->get<bool>();
  if (missing_) fail("required key is missing");
  fail("expected a boolean, found " + describe_json_value(*value_));
}

bool JsonField::as_flag() const {
  if (value_->is_boolean()) return value_->get<bool>();
  if (value_->is_number()) {
    const double x = as_double();
    if (!std::isfinite(x)) fail("expected a finite number, found " + json_excerpt(*value_));
    if (value_->is_number_integer() || value_->is_number_unsigned()) {
      // Integers are masked directly, since a double could lose the low bits above 2^53. 256 has
      // its low eight bits clear and reads as false; 257 and -1 read as true.
      return (static_cast<uint64_t>(value_->get<int64_t>()) & 0xffu) != 0;
    }
    // The fraction is dropped first, so 0.5 reads as false and 1.5 as true.
    return low_bits_of_integer_part(x, 8) != 0;
  }
  if (missing_) fail("required key is missing");
  fail("expected a boolean, found " + describe_json_value(*value_));
}

std::string JsonField::as_string() const {
  if (value_->is_string()) return value_->get<std::string>();
  if (missing_) fail("required key is missing");
  fail("expected a string, found " + describe_json_value(*value_));
}

}  // namespace vexlam
