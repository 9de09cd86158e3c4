#pragma once

// The one writer of JSON text: values, objects and arrays written in order,
// with the commas and the escapes written here, once. Nothing else builds
// JSON by joining strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skevo::json {

class Writer {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member of the open object.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& string_or_null(std::optional<std::string_view> text);
  Writer& number(std::int64_t value);
  Writer& boolean(bool value);
  Writer& null();
  // Text that is valid JSON already (a stored scene, a canonical record).
  Writer& raw(std::string_view valid);
  // The string to append one whole value to by other means (a canonical
  // copy of stored text); the comma before it is written here.
  std::string& next_value();

  std::string& out() { return out_; }

 private:
  // A comma before a value that follows another in the same array; none
  // after a key.
  void before_value();

  std::string& out_;
  std::vector<bool> empty_;  // for each open container: nothing in it yet
  bool after_key_ = false;
};

}  // namespace skevo::json
