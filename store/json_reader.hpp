#pragma once

// The one reader of JSON values that arrive from outside: command arguments,
// service arguments, records sent by the page, the settings file. Each read
// either gives the value or says, in plain words, what was expected.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/json.hpp"
#include "store/result.hpp"

namespace skevo::json {

// One value in canonical JSON text, which must outlive the reader.
class Value {
 public:
  explicit Value(std::string_view valid) : text_(valid) {}

  std::string_view text() const { return text_; }
  Kind kind() const { return kind_of(text_); }
  bool is_null() const { return kind() == Kind::Null; }

  Result<std::string> string() const;                      // "expected a string"
  Result<std::optional<std::string>> string_or_null() const;  // "expected a string or null"
  Result<std::string_view> array() const;                  // "expected an array"
  Result<std::int32_t> int32() const;                      // "expected a whole number ..."
  Result<double> number() const;                           // "expected a number"

 private:
  std::string_view text_;
};

// The members of an object, by key; of a key given twice the last counts.
class Object {
 public:
  // "expected an object" for anything else.
  static Result<Object> read(std::string_view valid);
  // The members split out by parse_fields; `fields` must outlive the object.
  static Object of(const Fields& fields);

  std::optional<Value> find(std::string_view key) const;
  // "missing member `key`" when absent.
  Result<Value> require(std::string_view key) const;
  // Records refuse a member given twice: "member `key` is given twice".
  std::optional<std::string> repeated() const;

 private:
  std::vector<Member> members_;
};

// A member's failure, named: "member `key`: expected a string".
std::string member_error(std::string_view key, const std::string& reason);

}  // namespace skevo::json
