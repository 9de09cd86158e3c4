#pragma once

// The host's JSON rules. Everything the host stores is compact JSON with the
// members of every object in ascending byte order of their keys, at every
// depth. One pass validates the text (UTF-8 by simdjson's vectorised check,
// then grammar and depth) and writes the canonical form, copying string and
// number tokens as they are and sorting only object members. That keeps a
// multi-megabyte scene save close to the cost of the SQLite write itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.hpp"

namespace skevo::json {

// Deepest nesting of arrays and objects accepted anywhere. Real scenes nest a
// handful of levels; the bound keeps hostile input from exhausting the stack.
inline constexpr std::size_t kMaxDepth = 512;

enum class Kind { Object, Array, String, Number, True, False, Null };

// Checks that `text` holds exactly one JSON value, with white space allowed
// around it. Answers the parser's error text, or nothing when the text is valid.
std::optional<std::string> validate(std::string_view text);

// The canonical form of `text`, or the parser's error text.
Result<std::string> canonicalize(std::string_view text);

// Appends the canonical form of `text` to `out`. When `text` is not valid,
// `out` is left as it was and the error is answered.
std::optional<std::string> append_canonical(std::string& out, std::string_view text);

// A member of a top-level object with its value in canonical form.
struct Field {
  std::string key;         // unescaped
  std::size_t begin, end;  // the canonical value in the buffer of its Fields
};

struct Fields {
  std::string buffer;
  std::vector<Field> members;

  std::string_view json(const Field& field) const {
    return std::string_view(buffer).substr(field.begin, field.end - field.begin);
  }
};

// Validates `text` and splits a top-level object into its members, in text
// order; a valid text that is not an object gives no members.
Result<Fields> parse_fields(std::string_view text);

// The kind of a valid JSON value.
Kind kind_of(std::string_view valid);

// A member of a valid JSON object: its unescaped key and its value's text.
struct Member {
  std::string key;
  std::string_view value;
};

// The members of a valid JSON object, in text order (duplicates kept).
std::vector<Member> object_members(std::string_view valid_object);

// The values of a valid JSON array, in order.
std::vector<std::string_view> array_values(std::string_view valid_array);

// The text of a valid JSON string token (with its quotes), unescaped.
std::string unescape_string(std::string_view valid_string);

// Appends `text` as a JSON string token. Bytes that are not valid UTF-8 are
// replaced by U+FFFD, so the answer is always valid JSON.
void append_string(std::string& out, std::string_view text);

// JSON string token for `text`.
std::string quote(std::string_view text);

// Valid JSON `text` with every character past ASCII written as a \u escape
// (a pair of them above U+FFFF); the same values, in ASCII bytes only. Text
// that is ASCII already comes back as it is.
std::string ascii_only(std::string text);

}  // namespace skevo::json
