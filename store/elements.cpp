#include "store/elements.hpp"

#include <array>

#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"

namespace skevo {
namespace {

using json::Kind;

bool is_string_or_null(Kind kind) { return kind == Kind::String || kind == Kind::Null; }

// A member of a binding list: {"id": "...", "type": "..."}.
bool is_binding(std::string_view value) {
  if (json::kind_of(value) != Kind::Object) return false;
  bool id = false, type = false;
  for (const auto& member : json::object_members(value)) {
    if (member.key == "id") id = json::kind_of(member.value) == Kind::String;
    if (member.key == "type") type = json::kind_of(member.value) == Kind::String;
  }
  return id && type;
}

bool is_point(std::string_view value) {
  if (json::kind_of(value) != Kind::Array) return false;
  auto coordinates = json::array_values(value);
  if (coordinates.size() < 2) return false;
  for (auto coordinate : coordinates) {
    if (json::kind_of(coordinate) != Kind::Number) return false;
  }
  return true;
}

bool is_string(std::string_view value) { return json::kind_of(value) == Kind::String; }

// An array with only the items `keep` accepts, or nothing when all are kept.
template <typename Keep>
std::optional<std::string> filtered(std::string_view valid_array, Keep keep) {
  std::string text;
  json::Writer out(text);
  out.begin_array();
  bool dropped = false;
  for (auto item : json::array_values(valid_array)) {
    if (keep(item)) out.raw(item);
    else dropped = true;
  }
  if (!dropped) return std::nullopt;
  out.end_array();
  return text;
}

// Numbers the editor computes with; one of another type is left out, and the
// editor's restore puts its default in.
constexpr std::array kNumbers = {"angle", "fontSize", "height", "opacity", "roughness", "strokeWidth",
                                 "version", "versionNonce", "width", "x", "y"};
// Ids of other elements and of pictures: a string or nothing.
constexpr std::array kReferences = {"containerId", "fileId", "frameId", "index", "link"};

bool named_in(const auto& names, std::string_view key) {
  for (std::string_view name : names) {
    if (name == key) return true;
  }
  return false;
}

// What becomes of one member: kept as it is (nothing), replaced by a text,
// or left out (an empty text).
std::optional<std::string> repair_member(std::string_view key, std::string_view value) {
  Kind kind = json::kind_of(value);
  if (named_in(kNumbers, key)) return kind == Kind::Number ? std::nullopt : std::optional<std::string>("");
  if (named_in(kReferences, key)) return is_string_or_null(kind) ? std::nullopt : std::optional<std::string>("null");
  if (key == "boundElements") {
    if (kind == Kind::Null) return std::nullopt;
    if (kind != Kind::Array) return "null";
    return filtered(value, is_binding);
  }
  if (key == "boundElementIds") {  // the older form of boundElements
    if (kind != Kind::Array) return "";
    return filtered(value, is_string);
  }
  if (key == "groupIds") {
    if (kind != Kind::Array) return "[]";
    return filtered(value, is_string);
  }
  if (key == "points") {
    if (kind != Kind::Array) return "[]";
    return filtered(value, is_point);
  }
  if (key == "pressures") {
    if (kind != Kind::Array) return "[]";
    return filtered(value, [](std::string_view item) { return json::kind_of(item) == Kind::Number; });
  }
  if (key == "text") return kind == Kind::String ? std::nullopt : std::optional<std::string>("\"\"");
  if (key == "originalText" || key == "font") return kind == Kind::String ? std::nullopt : std::optional<std::string>("");
  if (key == "customData") return kind == Kind::Object || kind == Kind::Null ? std::nullopt : std::optional<std::string>("");
  return std::nullopt;
}

std::string type_of(const std::vector<json::Member>& members) {
  for (const auto& member : members) {
    if (member.key == "type") return json::unescape_string(member.value);
  }
  return "";
}

}  // namespace

Result<std::optional<std::string>> checked_element(std::string_view valid_element) {
  if (json::kind_of(valid_element) != Kind::Object) return fail("expected an object");
  auto members = json::object_members(valid_element);
  bool has_id = false, has_type = false;
  for (const auto& member : members) {
    if (member.key == "id") {
      if (!is_string(member.value) || member.value.size() <= 2) return fail(json::member_error("id", "expected a string"));
      has_id = true;
    } else if (member.key == "type") {
      if (!is_string(member.value)) return fail(json::member_error("type", "expected a string"));
      has_type = true;
    }
  }
  if (!has_id) return fail("missing member `id`");
  if (!has_type) return fail("missing member `type`");

  // A freehand line is drawn from its points: one without any gets an empty
  // list, as the editor gives a new one.
  bool needs_points = false;
  if (type_of(members) == "freedraw") {
    needs_points = true;
    for (const auto& member : members) needs_points = needs_points && member.key != "points";
  }

  // Members are written in the order they come, which is the canonical one;
  // the text is made only once a member needs repair.
  std::string text;
  json::Writer out(text);
  bool repaired = false;
  auto start = [&](std::size_t kept) {
    repaired = true;
    out.begin_object();
    for (std::size_t i = 0; i < kept; ++i) out.key(members[i].key).raw(members[i].value);
  };
  if (needs_points) start(0);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& member = members[i];
    auto repair = repair_member(member.key, member.value);
    if (repair && !repaired) start(i);
    if (!repaired) continue;
    if (needs_points && member.key > "points") {
      out.key("points").begin_array().end_array();
      needs_points = false;
    }
    if (repair && repair->empty()) continue;  // left out
    out.key(member.key).raw(repair ? std::string_view(*repair) : member.value);
  }
  if (!repaired) return std::optional<std::string>();
  if (needs_points) out.key("points").begin_array().end_array();
  out.end_object();
  return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::string>> checked_elements(std::string_view valid_array) {
  if (json::kind_of(valid_array) != Kind::Array) return fail("expected an array of elements");
  auto elements = json::array_values(valid_array);
  std::string text;
  json::Writer out(text);
  bool repaired = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto checked = checked_element(elements[i]);
    if (!checked) return fail("element " + std::to_string(i) + ": " + checked.error());
    if (*checked && !repaired) {
      repaired = true;
      out.begin_array();
      for (std::size_t j = 0; j < i; ++j) out.raw(elements[j]);
    }
    if (repaired) out.raw(*checked ? std::string_view(**checked) : elements[i]);
  }
  if (!repaired) return std::optional<std::string>();
  out.end_array();
  return std::optional<std::string>(std::move(text));
}

}  // namespace skevo
