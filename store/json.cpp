#include "store/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace skevo::json {
namespace {

// simdjson reads a little past the end of its input; one padded buffer per
// thread is kept and reused so that large scenes do not allocate on every call.
struct Validator {
  simdjson::dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;

  Validator() {
    // Capacity grows on demand; the depth bound is fixed here.
    auto err = parser.allocate(1 << 16, kMaxDepth);
    (void)err;  // a failed allocation is retried, and reported, by check()
  }

  std::optional<std::string> check(std::string_view text) {
    if (text.size() + simdjson::SIMDJSON_PADDING > capacity) {
      capacity = std::max(text.size() + simdjson::SIMDJSON_PADDING, capacity * 2);
      buffer.reset(new char[capacity]);
    }
    std::memcpy(buffer.get(), text.data(), text.size());
    std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    if (text.size() > parser.capacity() || parser.max_depth() != kMaxDepth) {
      if (auto err = parser.allocate(text.size(), kMaxDepth)) {
        return std::string(simdjson::error_message(err));
      }
    }
    auto result = parser.parse(reinterpret_cast<const uint8_t*>(buffer.get()), text.size(), false);
    if (result.error()) return std::string(simdjson::error_message(result.error()));
    return std::nullopt;
  }
};

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool ends_scalar(char c) { return c == ',' || c == ']' || c == '}' || c == ':' || is_ws(c); }

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Walks text that has passed validation; it never needs to report an error.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  // The full token of the string starting at the current quote.
  std::string_view string_token() {
    const char* start = p_;
    const char* q = p_ + 1;
    for (;;) {
      q = static_cast<const char*>(std::memchr(q, '"', end_ - q));
      const char* b = q;
      while (b[-1] == '\\') --b;
      if (((q - b) & 1) == 0) break;  // an even run of backslashes escapes nothing
      ++q;
    }
    p_ = q + 1;
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  std::string_view scalar_token() {
    const char* start = p_;
    while (p_ < end_ && !ends_scalar(*p_)) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  // The text of the value at the current position, which is left behind.
  std::string_view value_token() {
    skip_ws();
    const char* start = p_;
    if (*p_ == '"') return string_token();
    if (*p_ != '{' && *p_ != '[') return scalar_token();
    int depth = 0;
    while (p_ < end_) {
      char c = *p_;
      if (c == '"') {
        string_token();
        continue;
      }
      ++p_;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) break;
      }
    }
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  void canonical_value(std::string& out, std::size_t depth) {
    skip_ws();
    switch (*p_) {
      case '{':
        canonical_object(out, depth);
        break;
      case '[':
        canonical_array(out, depth);
        break;
      case '"':
        out.append(string_token());
        break;
      default:
        out.append(scalar_token());
    }
  }

  std::vector<Member> members() {
    std::vector<Member> result;
    skip_ws();
    ++p_;  // '{'
    skip_ws();
    if (*p_ == '}') return result;
    for (;;) {
      skip_ws();
      std::string key = unescape_string(string_token());
      skip_ws();
      ++p_;  // ':'
      result.push_back({std::move(key), value_token()});
      skip_ws();
      if (*p_++ == '}') return result;
    }
  }

  std::vector<std::string_view> values() {
    std::vector<std::string_view> result;
    skip_ws();
    ++p_;  // '['
    skip_ws();
    if (*p_ == ']') return result;
    for (;;) {
      result.push_back(value_token());
      skip_ws();
      if (*p_++ == ']') return result;
    }
  }

 private:
  struct Slot {
    std::string_view key;  // raw key text between the quotes
    bool escaped;          // key holds escapes: compare the unescaped form
    std::string unescaped;
    std::size_t begin, end;  // the member's canonical text in `out`

    std::string_view sort_key() const { return escaped ? std::string_view(unescaped) : key; }
  };

  void canonical_array(std::string& out, std::size_t depth) {
    ++p_;
    out += '[';
    skip_ws();
    if (*p_ == ']') {
      ++p_;
      out += ']';
      return;
    }
    for (;;) {
      canonical_value(out, depth + 1);
      skip_ws();
      if (*p_++ == ']') break;
      out += ',';
    }
    out += ']';
  }

  void canonical_object(std::string& out, std::size_t depth) {
    ++p_;
    out += '{';
    skip_ws();
    if (*p_ == '}') {
      ++p_;
      out += '}';
      return;
    }
    if (slots_.size() <= depth) slots_.resize(depth + 1);
    // The slot vector of this depth is reused by every object at this depth;
    // nested objects use deeper ones, so it is not disturbed while in use.
    std::size_t first = out.size();
    bool sorted = true;
    std::size_t count = 0;
    for (;;) {
      skip_ws();
      std::string_view token = string_token();
      std::string_view raw = token.substr(1, token.size() - 2);
      bool escaped = raw.find('\\') != std::string_view::npos;
      if (count > 0) out += ',';
      std::size_t begin = out.size();
      out.append(token);
      out += ':';
      skip_ws();
      ++p_;  // ':'
      canonical_value(out, depth + 1);
      auto& slots = slots_[depth];
      if (slots.size() <= count) slots.emplace_back();
      Slot& slot = slots[count];
      slot.key = raw;
      slot.escaped = escaped;
      if (escaped) slot.unescaped = unescape_string(token);
      slot.begin = begin;
      slot.end = out.size();
      if (count > 0 && slots[count - 1].sort_key() > slot.sort_key()) sorted = false;
      ++count;
      skip_ws();
      if (*p_++ == '}') break;
    }
    if (!sorted) reorder(out, first, depth, count);
    out += '}';
  }

  void reorder(std::string& out, std::size_t first, std::size_t depth, std::size_t count) {
    auto& slots = slots_[depth];
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // Stable, so duplicated keys keep their order and the last one still wins.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return slots[a].sort_key() < slots[b].sort_key();
    });
    std::string copy(out, first);
    out.resize(first);
    for (std::size_t i = 0; i < count; ++i) {
      const Slot& slot = slots[order[i]];
      if (i > 0) out += ',';
      out.append(copy, slot.begin - first, slot.end - slot.begin);
    }
  }

  const char* p_;
  const char* end_;
  std::vector<std::vector<Slot>> slots_;
};

uint32_t hex4(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = p[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
  }
  return v;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

void append_escaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s, run, s.size() - run);
}

thread_local Validator validator;

}  // namespace

std::optional<std::string> validate(std::string_view text) { return validator.check(text); }

void append_canonical(std::string& out, std::string_view valid) {
  Scanner scanner(valid);
  scanner.canonical_value(out, 0);
}

Result<std::string> canonicalize(std::string_view text) {
  if (auto err = validate(text)) return fail(*err);
  std::string out;
  out.reserve(text.size());
  append_canonical(out, text);
  return out;
}

Kind kind_of(std::string_view valid) {
  std::size_t i = 0;
  while (i < valid.size() && is_ws(valid[i])) ++i;
  switch (valid[i]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    default: return Kind::Number;
  }
}

std::vector<Member> object_members(std::string_view valid_object) {
  return Scanner(valid_object).members();
}

std::vector<std::string_view> array_values(std::string_view valid_array) {
  return Scanner(valid_array).values();
}

std::string unescape_string(std::string_view token) {
  std::string_view s = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = hex4(&s[i + 1]);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
          uint32_t lo = hex4(&s[i + 3]);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate
        append_utf8(out, cp);
        break;
      }
      default: out += e;  // '"', '\\', '/'
    }
  }
  return out;
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  if (simdjson::validate_utf8(text.data(), text.size())) {
    append_escaped(out, text);
  } else {
    std::string repaired;
    repaired.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = utf8_length(text, i);
      if (n == 0) {
        repaired += "\xEF\xBF\xBD";
        ++i;
      } else {
        repaired.append(text, i, n);
        i += n;
      }
    }
    append_escaped(out, repaired);
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

std::string describe(std::string_view valid) {
  std::size_t i = 0;
  while (i < valid.size() && is_ws(valid[i])) ++i;
  std::string_view v = valid.substr(i);
  while (!v.empty() && is_ws(v.back())) v.remove_suffix(1);
  switch (kind_of(v)) {
    case Kind::Object: return "map";
    case Kind::Array: return "sequence";
    case Kind::Null: return "null";
    case Kind::True: return "boolean `true`";
    case Kind::False: return "boolean `false`";
    case Kind::String: {
      // Long strings are cut so that an error text stays readable.
      std::string s = unescape_string(v);
      if (s.size() > 64) s = s.substr(0, 64) + "...";
      return "string " + quote(s);
    }
    case Kind::Number: {
      std::string_view n = v.substr(0, 64);
      bool integer = n.find_first_of(".eE") == std::string_view::npos;
      return (integer ? "integer `" : "floating point `") + std::string(n) + "`";
    }
  }
  return "value";
}

}  // namespace skevo::json
