/*
 * Appends JSON text straight to the caller's string and works out each comma from two pieces of
 * state. A stack holds one flag per open container, true until something is written in it, and
 * after_key_ marks a key still waiting for its value. Each begin call pushes a flag that its
 * matching end call pops.
 */
#include "store/json_writer.hpp"

#include "store/json.hpp"

namespace skevo::json {

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    // For [1,2], the 1 finds true and clears it, and the 2 finds false and gets the comma.
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  empty_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  empty_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  empty_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  append_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::string_or_null(std::optional<std::string_view> text) {
  return text ? string(*text) : null();
}

Writer& Writer::number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

std::string& Writer::next_value() {
  before_value();
  return out_;
}

Writer& Writer::raw(std::string_view valid) {
  before_value();
  out_ += valid;
  return *this;
}

}  // namespace skevo::json
