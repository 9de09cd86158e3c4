#include "store/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "store/text.hpp"

namespace skevo::json {
namespace {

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
  const char* p_;
  const char* end_;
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

// `\uXXXX` for one UTF-16 code unit.
void append_u_escape(std::string& out, std::uint32_t unit) {
  static const char* hex = "0123456789abcdef";
  char escape[6] = {'\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
  out.append(escape, 6);
}

void append_escaped(std::string& out, std::string_view s) {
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
      default: append_u_escape(out, c);
    }
  }
  out.append(s, run, s.size() - run);
}

// Marks the bytes of an eight-byte chunk (little-endian) that a string scan
// must stop at: control characters, '"' and '\\'. The lowest mark is always
// exact; marks above a real one may be spurious, which does not matter.
static_assert(std::endian::native == std::endian::little, "string_stops reads chunks little-endian");

inline std::uint64_t string_stops(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  std::uint64_t control = (v - 0x20 * ones) & ~v & highs;
  std::uint64_t q = v ^ (0x22 * ones);
  std::uint64_t b = v ^ (0x5C * ones);
  return control | ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
}

// Arrays with at least this much text after their '[' are shared between two
// threads: below it, starting a thread costs more than half the work saves.
constexpr std::ptrdiff_t kSplitBytes = 1 << 20;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Copies a token into the output. Most tokens are a few bytes long, where a
// call to memcpy costs more than the copy.
inline char* copy_token(char* w, const char* s, std::size_t n) {
  if (n >= 16) {
    std::memcpy(w, s, n);
    return w + n;
  }
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(w, &a, 8);
    std::memcpy(w + n - 8, &b, 8);
    return w + n;
  }
  for (std::size_t i = 0; i < n; ++i) w[i] = s[i];
  return w + n;
}

// Validates JSON text and writes its canonical form in the same pass: string
// and number tokens are copied as written, white space is dropped and the
// members of each object are put in byte order of their unescaped keys.
// UTF-8 is checked once for the whole text up front (outside strings only
// ASCII is valid anyway). The canonical form is never longer than the text,
// so the output is sized once and written through a cursor.
class Canonicalizer {
 public:
  explicit Canonicalizer(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Checks without writing. True when the text is valid and already in
  // canonical form; false with an error when it is not valid; false without
  // one (canonical() false) when it is valid as far as read but needs writing.
  bool check() {
    check_only_ = true;
    bool ok = start() && value(0) && finish();
    if (ok && spaced_) return not_canonical();
    return ok;
  }

  bool canonical() const { return canonical_; }

  bool run(std::string& out) {
    std::size_t old = out.size();
    out.resize(old + (end_ - begin_));
    base_ = out.data();
    w_ = base_ + old;
    may_split_ = true;
    bool ok = start() && value(0) && finish();
    out.resize(ok ? static_cast<std::size_t>(w_ - base_) : old);
    return ok;
  }

  // Like run, but a top-level object is split into its members, each value
  // canonical on its own (spans of `buffer`). Any other valid value gives
  // no members.
  bool run_fields(std::string& buffer, std::vector<Field>& fields) {
    buffer.resize(end_ - begin_);
    base_ = buffer.data();
    w_ = base_;
    may_split_ = true;
    bool ok = start() && (*p_ == '{' ? top_object(fields) : value(0)) && finish();
    buffer.resize(ok ? static_cast<std::size_t>(w_ - base_) : 0);
    return ok;
  }

  const std::string& error() const { return error_; }

 private:
  struct Slot {
    std::string_view key;  // raw key text between the quotes
    bool escaped;          // the key holds escapes: compare its unescaped form
    std::string unescaped;
    std::size_t begin, end;  // the member's canonical text, as offsets in the output

    std::string_view sort_key() const { return escaped ? std::string_view(unescaped) : key; }
  };

  std::size_t offset() const { return static_cast<std::size_t>(w_ - base_); }

  bool start() {
    if (!simdjson::validate_utf8(begin_, end_ - begin_)) return fail_with("invalid UTF-8 in JSON text");
    skip_ws();
    if (p_ >= end_) return error_at("EOF while parsing a value");
    return true;
  }

  bool finish() {
    skip_ws();
    if (p_ != end_) return error_at("trailing characters");
    return true;
  }

  bool fail_with(const char* message) {
    error_ = message;
    return false;
  }

  bool error_at(const char* message) {
    if (quiet_) return false;
    std::size_t line = 1, column = 1;
    for (const char* c = begin_; c < p_ && c < end_; ++c) {
      if (*c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  [[gnu::always_inline]] void skip_ws() {
    const char* q = p_;
    while (q < end_ && is_ws(*q)) ++q;
    if (q != p_) spaced_ = true;
    p_ = q;
  }

  [[gnu::always_inline]] void put(char c) {
    if (!check_only_) *w_++ = c;
  }

  [[gnu::always_inline]] void put(const char* text, std::size_t n) {
    if (!check_only_) w_ = copy_token(w_, text, n);
  }

  bool not_canonical() {
    canonical_ = false;
    return false;
  }

  bool value(std::size_t depth) {
    skip_ws();
    if (p_ >= end_) return error_at("EOF while parsing a value");
    switch (*p_) {
      case '{': return object(depth);
      case '[': return array(depth);
      default: return scalar();
    }
  }

  // Strings, numbers and literals: most values are these, so containers call
  // this directly and recurse only for nested containers.
  [[gnu::always_inline]] bool scalar() {
    switch (*p_) {
      case '"': {
        std::string_view token;
        if (!string_token(token)) return false;
        put(token.data(), token.size());
        return true;
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  [[gnu::always_inline]] bool element(std::size_t depth) {
    skip_ws();
    if (p_ < end_ && *p_ != '{' && *p_ != '[') return scalar();
    return value(depth);
  }

  [[gnu::always_inline]] bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return error_at("expected value");
    }
    p_ += word.size();
    put(word.data(), word.size());
    return true;
  }

  // Loops work on local pointers: stores through `p_` in every step would
  // cost more than the scan itself.
  [[gnu::always_inline]] bool number() {
    const char* start = p_;
    const char* q = p_;
    const char* e = end_;
    // Digit runs go eight at a time while all eight are digits.
    auto digits = [&] {
      constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ULL, zeros = 0x3030303030303030ULL;
      while (e - q >= 8) {
        std::uint64_t v;
        std::memcpy(&v, q, 8);
        if ((v & high_nibbles) != zeros || ((v + 0x0606060606060606ULL) & high_nibbles) != zeros) break;
        q += 8;
      }
      while (q < e && is_digit(*q)) ++q;
    };
    if (q < e && *q == '-') ++q;
    if (q >= e || !is_digit(*q)) {
      p_ = q;
      return error_at(q == start ? "expected value" : "invalid number");
    }
    if (*q == '0') ++q;
    else digits();
    if (q < e && *q == '.') {
      ++q;
      if (q >= e || !is_digit(*q)) return p_ = q, error_at("invalid number");
      digits();
    }
    if (q < e && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q < e && (*q == '+' || *q == '-')) ++q;
      if (q >= e || !is_digit(*q)) return p_ = q, error_at("invalid number");
      digits();
    }
    p_ = q;
    if (q < e && !ends_scalar(*q)) return error_at("invalid number");
    put(start, q - start);
    return true;
  }

  // The whole token of the string at the current quote, checked. Notes in
  // `escaped_` whether it holds an escape.
  bool string_token(std::string_view& token) {
    const char* start = p_;
    const char* q = p_ + 1;
    const char* e = end_;
    bool escaped = false;
    for (;;) {
      for (;;) {
        if (e - q < 8) {
          while (q < e && static_cast<unsigned char>(*q) >= 0x20 && *q != '"' && *q != '\\') ++q;
          break;
        }
        std::uint64_t chunk;
        std::memcpy(&chunk, q, 8);
        if (std::uint64_t stops = string_stops(chunk)) {
          q += __builtin_ctzll(stops) >> 3;
          break;
        }
        q += 8;
      }
      p_ = q;
      if (q >= e) return error_at("EOF while parsing a string");
      char c = *q;
      if (c == '"') {
        p_ = q + 1;
        token = std::string_view(start, p_ - start);
        escaped_ = escaped;
        return true;
      }
      if (c != '\\') return error_at("control character (\\u0000-\\u001F) found while parsing a string");
      escaped = true;
      if (e - q < 2) return error_at("EOF while parsing a string");
      char x = q[1];
      if (x == 'u') {
        if (e - q < 6 || !is_hex(q[2]) || !is_hex(q[3]) || !is_hex(q[4]) || !is_hex(q[5])) {
          return error_at("invalid escape");
        }
        q += 6;
      } else if (x == '"' || x == '\\' || x == '/' || x == 'b' || x == 'f' || x == 'n' || x == 'r' || x == 't') {
        q += 2;
      } else {
        return error_at("invalid escape");
      }
    }
  }

  bool array(std::size_t depth) {
    if (depth + 1 > kMaxDepth) return error_at("recursion limit exceeded");
    ++p_;
    put('[');
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      put(']');
      return true;
    }
    if (may_split_ && end_ - p_ >= kSplitBytes) [[unlikely]] {
      may_split_ = false;
      return split_items(depth);
    }
    return items(depth);
  }

  // The items of an array after its '[', through its ']'. Given a `seam`,
  // it stops before the first item that starts there or past it instead,
  // with `at_seam_` set.
  bool items(std::size_t depth, const char* seam = nullptr) {
    for (;;) {
      if (stop_ != nullptr && stop_->stop_requested()) return false;
      if (!element(depth + 1)) return false;
      skip_ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        put(',');
        if (seam != nullptr) {
          skip_ws();
          if (p_ >= seam) return at_seam_ = true;
        }
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        put(']');
        return true;
      }
      return error_at(p_ >= end_ ? "EOF while parsing a list" : "expected `,` or `]`");
    }
  }

  // A large array is written by two threads: a helper starts at a guessed
  // item boundary halfway through the text and writes the items from there
  // on, while this thread writes those before it. The guess is taken only if
  // this thread, reading every item itself, arrives exactly there between
  // two items of this same array; otherwise the helper's work is dropped and
  // this thread goes on alone, so the result and any error are those of the
  // one-thread pass.
  bool split_items(std::size_t depth) {
    const char* guess = split_point(p_ + (end_ - p_) / 2);
    if (!guess) return items(depth);
    Canonicalizer helper(std::string_view(begin_, end_ - begin_));
    helper.p_ = guess;
    // Its own buffer: while the guess is not yet known to hold, this thread
    // may write past the guess's offset. Never longer than the rest read.
    std::unique_ptr<char[]> tail(new char[end_ - guess]);
    helper.base_ = tail.get();
    helper.w_ = tail.get();
    helper.quiet_ = true;
    bool helper_ok = false;
    // Asked to stop and joined on every way out, errors included.
    std::optional<std::jthread> worker;
    try {
      worker.emplace([&](std::stop_token stop) {
        helper.stop_ = &stop;
        helper_ok = helper.items(depth);
      });
    } catch (const std::system_error&) {
      return items(depth);  // no thread to be had: one pass
    }

    at_seam_ = false;
    if (!items(depth, guess)) return false;
    if (!at_seam_) return true;  // the array ended before the guess
    at_seam_ = false;
    if (p_ != guess) {
      worker->request_stop();  // the guess fell inside an item
      return items(depth);
    }
    worker->join();
    if (!helper_ok) return items(depth);
    std::size_t n = static_cast<std::size_t>(helper.w_ - tail.get());
    std::memcpy(w_, tail.get(), n);
    w_ += n;
    p_ = helper.p_;
    return true;
  }

  // The '{' of the first `},{` at or after `from`: the likely start of an
  // item in an array of objects.
  const char* split_point(const char* from) const {
    static constexpr std::string_view seam = "},{";
    auto* found = static_cast<const char*>(memmem(from, end_ - from, seam.data(), seam.size()));
    return found ? found + 2 : nullptr;
  }

  // Reads `"key" :` at the current position.
  bool key(std::string_view& token) {
    skip_ws();
    if (p_ >= end_) return error_at("EOF while parsing an object");
    if (*p_ != '"') return error_at("key must be a string");
    if (!string_token(token)) return false;
    skip_ws();
    if (p_ >= end_ || *p_ != ':') return error_at("expected `:`");
    ++p_;
    return true;
  }

  // After a member: true and `done` set at '}', true at ',', false otherwise.
  bool member_end(bool& done) {
    skip_ws();
    if (p_ < end_ && (*p_ == ',' || *p_ == '}')) {
      done = *p_++ == '}';
      return true;
    }
    return error_at(p_ >= end_ ? "EOF while parsing an object" : "expected `,` or `}`");
  }

  bool object(std::size_t depth) {
    if (depth + 1 > kMaxDepth) return error_at("recursion limit exceeded");
    ++p_;
    put('{');
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      put('}');
      return true;
    }
    // One slot vector per depth, reused by every object at that depth; nested
    // objects use deeper ones, so this one is not disturbed while in use.
    if (slots_.size() <= depth) slots_.resize(depth + 1);
    std::size_t first = offset();
    bool sorted = true;
    std::size_t count = 0;
    for (bool done = false; !done;) {
      std::string_view token;
      if (!key(token)) return false;
      bool escaped = escaped_;
      if (count > 0) put(',');
      std::size_t begin = offset();
      put(token.data(), token.size());
      put(':');
      if (!element(depth + 1)) return false;

      auto& slots = slots_[depth];
      if (slots.size() <= count) slots.emplace_back();
      Slot& slot = slots[count];
      slot.key = token.substr(1, token.size() - 2);
      slot.escaped = escaped;
      if (escaped) slot.unescaped = unescape_string(token);
      slot.begin = begin;
      slot.end = offset();
      if (count > 0 && sorted && key_less(slot.sort_key(), slots[count - 1].sort_key())) sorted = false;
      ++count;
      if (!member_end(done)) return false;
    }
    if (!sorted) {
      if (check_only_) return not_canonical();
      reorder(first, depth, count);
    }
    put('}');
    return true;
  }

  // The arguments object of a command: each member's value is written on its
  // own, and the members stay in text order.
  bool top_object(std::vector<Field>& fields) {
    ++p_;
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (bool done = false; !done;) {
      std::string_view token;
      if (!key(token)) return false;
      Field field{unescape_string(token), offset(), 0};
      if (!value(1)) return false;
      field.end = offset();
      fields.push_back(std::move(field));
      if (!member_end(done)) return false;
    }
    return true;
  }

  // The sorted order of an object's members. Scenes hold thousands of
  // objects with the same keys in the same order (every element of a type),
  // so the last few orders are remembered by their key sequence.
  const std::vector<std::size_t>& member_order(const std::vector<Slot>& slots, std::size_t count) {
    for (auto& cached : orders_) {
      if (cached.keys.size() != count) continue;
      bool same = true;
      for (std::size_t i = 0; i < count && same; ++i) same = key_equal(cached.keys[i], slots[i].sort_key());
      if (same) return cached.order;
    }
    CachedOrder& entry = orders_[next_order_++ % orders_.size()];
    entry.keys.resize(count);
    entry.order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      entry.keys[i] = slots[i].sort_key();
      entry.order[i] = i;
    }
    // Stable, so duplicated keys keep their order and the last one still wins.
    std::stable_sort(entry.order.begin(), entry.order.end(),
                     [&](std::size_t a, std::size_t b) { return key_less(entry.keys[a], entry.keys[b]); });
    return entry.order;
  }

  void reorder(std::size_t first, std::size_t depth, std::size_t count) {
    auto& slots = slots_[depth];
    const auto& order = member_order(slots, count);
    scratch_.assign(base_ + first, w_);
    w_ = base_ + first;
    for (std::size_t i = 0; i < count; ++i) {
      const Slot& slot = slots[order[i]];
      if (i > 0) *w_++ = ',';
      w_ = copy_token(w_, scratch_.data() + (slot.begin - first), slot.end - slot.begin);
    }
  }

  static bool key_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // Byte order; keys are short, so a plain loop beats a call to memcmp.
  static bool key_less(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  char* base_ = nullptr;
  char* w_ = nullptr;
  bool check_only_ = false;
  bool may_split_ = false;  // a large array may still be shared with a helper
  bool quiet_ = false;      // a helper's errors are never shown: no message
  bool at_seam_ = false;    // items() stopped at the seam it was given
  const std::stop_token* stop_ = nullptr;  // a helper's signal to give up
  bool spaced_ = false;    // white space was skipped somewhere
  bool canonical_ = true;  // cleared when a check finds work to do
  bool escaped_ = false;
  std::string error_;
  std::vector<std::vector<Slot>> slots_;
  struct CachedOrder {
    std::vector<std::string> keys;  // unescaped, in text order
    std::vector<std::size_t> order;
  };
  std::array<CachedOrder, 8> orders_;
  std::size_t next_order_ = 0;
  std::string scratch_;
};

}  // namespace

std::optional<std::string> validate(std::string_view text) {
  thread_local std::string scratch;
  scratch.clear();
  auto err = append_canonical(scratch, text);
  if (scratch.capacity() > (1 << 20)) std::string().swap(scratch);  // keep no large buffer around
  return err;
}

Result<std::string> canonicalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (auto err = append_canonical(out, text)) return fail(*err);
  return out;
}

std::optional<std::string> append_canonical(std::string& out, std::string_view text) {
  // Stored text is canonical already: checking it without writing and then
  // copying it whole is the cheaper road.
  Canonicalizer checker(text);
  if (checker.check()) {
    out.append(text);
    return std::nullopt;
  }
  if (checker.canonical()) return checker.error();
  Canonicalizer canon(text);
  if (canon.run(out)) return std::nullopt;
  return canon.error();
}

Result<Fields> parse_fields(std::string_view text) {
  Fields fields;
  Canonicalizer canon(text);
  if (!canon.run_fields(fields.buffer, fields.members)) return fail(canon.error());
  return fields;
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
  // Most strings (ids, dates, keys, most titles) are plain ASCII with
  // nothing to escape: one pass says so, and they are copied as they are.
  bool plain = true;
  for (unsigned char c : text) plain &= c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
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

namespace {

// Where the first byte past ASCII is at or after `from`, or the end.
std::size_t next_wide_byte(std::string_view text, std::size_t from) {
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = from;
  for (; i + 32 <= text.size(); i += 32) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, text.data() + i, 8);
    std::memcpy(&b, text.data() + i + 8, 8);
    std::memcpy(&c, text.data() + i + 16, 8);
    std::memcpy(&d, text.data() + i + 24, 8);
    if (((a | b | c | d) & highs) != 0) break;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  }
  return text.size();
}

}  // namespace

std::string ascii_only(std::string text) {
  std::size_t wide = next_wide_byte(text, 0);
  if (wide == text.size()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t copied = 0;
  while (wide < text.size()) {
    out.append(text, copied, wide - copied);
    // Bytes past ASCII are only ever inside strings, where an escape reads
    // as the character itself.
    std::size_t n = 1;
    std::uint32_t cp = utf8_length(text, wide) > 0 ? decode_utf8_at(text, wide, n) : 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_u_escape(out, 0xD800 + (cp >> 10));
      append_u_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
    copied = wide + n;
    wide = next_wide_byte(text, copied);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace skevo::json
