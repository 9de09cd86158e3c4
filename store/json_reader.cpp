/*
 * Turns JSON text that is already valid into typed values, or into a plain reason why it does not
 * fit. A read checks the kind of the token first and converts it only afterwards. Strings are
 * unescaped into new storage, while arrays and member values stay views into the caller's text.
 */
#include "store/json_reader.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace skevo::json {

Result<std::string> Value::string() const {
  if (kind() != Kind::String) return fail("expected a string");
  return unescape_string(text_);
}

Result<std::optional<std::string>> Value::string_or_null() const {
  if (is_null()) return std::optional<std::string>();
  if (kind() != Kind::String) return fail("expected a string or null");
  return std::optional<std::string>(unescape_string(text_));
}

Result<std::string_view> Value::array() const {
  if (kind() != Kind::Array) return fail("expected an array");
  return text_;
}

Result<std::int32_t> Value::int32() const {
  constexpr const char* kReason = "expected a whole number from -2147483648 to 2147483647";
  // The spelling decides, so 1e3 and 2.0 are refused although their values are whole.
  if (kind() != Kind::Number || text_.find_first_of(".eE") != std::string_view::npos) return fail(kReason);
  std::int64_t n = 0;
  // Parsing into 64 bits lets 2147483648 reach the range test below; a number too long even for
  // that is caught by ec.
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), n);
  if (ec != std::errc() || end != text_.data() + text_.size() || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return fail(kReason);
  }
  return static_cast<std::int32_t>(n);
}

Result<double> Value::number() const {
  if (kind() != Kind::Number) return fail("expected a number");
  // strtod needs a terminating null, which a view into longer text does not have, hence the copy.
  return std::strtod(std::string(text_).c_str(), nullptr);
}

Result<Object> Object::read(std::string_view valid) {
  if (kind_of(valid) != Kind::Object) return fail("expected an object");
  Object object;
  object.members_ = object_members(valid);
  return object;
}

Object Object::of(const Fields& fields) {
  Object object;
  // The key is copied, but the value stays a view into fields.buffer.
  for (const auto& field : fields.members) object.members_.push_back({field.key, fields.json(field)});
  return object;
}

std::optional<Value> Object::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return Value(it->value);
  }
  return std::nullopt;
}

Result<Value> Object::require(std::string_view key) const {
  if (auto value = find(key)) return *value;
  return fail("missing member `" + std::string(key) + "`");
}

std::optional<std::string> Object::repeated() const {
  // Compares pairs, so the time grows with the square of the member count. Keys a, b, b, a answer
  // a, the earliest member that has a repeat.
  for (std::size_t i = 0; i < members_.size(); ++i) {
    for (std::size_t j = i + 1; j < members_.size(); ++j) {
      if (members_[i].key == members_[j].key) return "member `" + members_[i].key + "` is given twice";
    }
  }
  return std::nullopt;
}

std::string member_error(std::string_view key, const std::string& reason) {
  return "member `" + std::string(key) + "`: " + reason;
}

}  // namespace skevo::json
