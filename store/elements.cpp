#include "store/elements.hpp"

#include <simdjson.h>

#include <initializer_list>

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

// A fixed segment of an elbow arrow: {"start": point, "end": point, "index": n}.
bool is_segment(std::string_view value) {
  if (json::kind_of(value) != Kind::Object) return false;
  bool start = false, end = false, index = false;
  for (const auto& member : json::object_members(value)) {
    if (member.key == "start") start = is_point(member.value);
    if (member.key == "end") end = is_point(member.value);
    if (member.key == "index") index = json::kind_of(member.value) == Kind::Number;
  }
  return start && end && index;
}

// The kinds of element drawn from their points: the editor's restore reads
// them without looking whether there are any.
bool drawn_from_points(std::string_view type) { return type == "freedraw" || type == "arrow" || type == "line"; }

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

// The fields the editor reads without looking at their type first, by kind.
enum class Field {
  Other,
  Number,      // computed with; one of another type is left out and the restore fills in its default
  Reference,   // another element's or a picture's id, or a link: a string or null
  Bindings,    // boundElements: null or a list of {id, type}
  Segments,    // fixedSegments: null or a list of {start, end, index}
  BindingIds,  // boundElementIds, the older form of boundElements: a list of ids
  GroupIds,
  Points,
  Pressures,
  Text,        // text: a string, or "" in its place
  OptionalText,  // originalText, font: a string, or left out
  CustomData,
};

// One switch on the key's length first: this runs for every member of every
// element of every save.
Field field_of(std::string_view key) {
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (auto name : names) {
      if (key == name) return true;
    }
    return false;
  };
  switch (key.size()) {
    case 1: return any({"x", "y"}) ? Field::Number : Field::Other;
    case 4:
      if (key == "link") return Field::Reference;
      if (key == "text") return Field::Text;
      return key == "font" ? Field::OptionalText : Field::Other;
    case 5:
      if (any({"angle", "width"})) return Field::Number;
      return key == "index" ? Field::Reference : Field::Other;
    case 6:
      if (key == "height") return Field::Number;
      if (key == "fileId") return Field::Reference;
      return key == "points" ? Field::Points : Field::Other;
    case 7:
      if (any({"opacity", "version"})) return Field::Number;
      return key == "frameId" ? Field::Reference : Field::Other;
    case 8:
      if (key == "fontSize") return Field::Number;
      return key == "groupIds" ? Field::GroupIds : Field::Other;
    case 9:
      if (key == "roughness") return Field::Number;
      return key == "pressures" ? Field::Pressures : Field::Other;
    case 10: return key == "customData" ? Field::CustomData : Field::Other;
    case 11:
      if (key == "strokeWidth") return Field::Number;
      return key == "containerId" ? Field::Reference : Field::Other;
    case 12:
      if (key == "versionNonce") return Field::Number;
      return key == "originalText" ? Field::OptionalText : Field::Other;
    case 13:
      if (key == "boundElements") return Field::Bindings;
      return key == "fixedSegments" ? Field::Segments : Field::Other;
    case 15: return key == "boundElementIds" ? Field::BindingIds : Field::Other;
    default: return Field::Other;
  }
}

// What becomes of one member: kept as it is (nothing), replaced by a text,
// or left out (an empty text).
std::optional<std::string> repair_member(std::string_view key, std::string_view value) {
  Kind kind = json::kind_of(value);
  switch (field_of(key)) {
    case Field::Other: return std::nullopt;
    case Field::Number: return kind == Kind::Number ? std::nullopt : std::optional<std::string>("");
    case Field::Reference: return is_string_or_null(kind) ? std::nullopt : std::optional<std::string>("null");
    case Field::Bindings:
      if (kind == Kind::Null) return std::nullopt;
      if (kind != Kind::Array) return "null";
      return filtered(value, is_binding);
    case Field::Segments:
      if (kind == Kind::Null) return std::nullopt;
      if (kind != Kind::Array) return "null";
      return filtered(value, is_segment);
    case Field::BindingIds:
      if (kind != Kind::Array) return "";
      return filtered(value, is_string);
    case Field::GroupIds:
      if (kind != Kind::Array) return "[]";
      return filtered(value, is_string);
    case Field::Points:
      if (kind != Kind::Array) return "[]";
      return filtered(value, is_point);
    case Field::Pressures:
      if (kind != Kind::Array) return "[]";
      return filtered(value, [](std::string_view item) { return json::kind_of(item) == Kind::Number; });
    case Field::Text: return kind == Kind::String ? std::nullopt : std::optional<std::string>("\"\"");
    case Field::OptionalText: return kind == Kind::String ? std::nullopt : std::optional<std::string>("");
    case Field::CustomData:
      return kind == Kind::Object || kind == Kind::Null ? std::nullopt : std::optional<std::string>("");
  }
  return std::nullopt;
}

// The same rules read off a parsed document, without building anything: the
// usual save has nothing to repair, and this pass alone answers it.
namespace dom = simdjson::dom;

bool is_number(dom::element value) {
  auto type = value.type();
  return type == dom::element_type::INT64 || type == dom::element_type::UINT64 || type == dom::element_type::DOUBLE;
}
bool is_string(dom::element value) { return value.type() == dom::element_type::STRING; }
bool is_point(dom::element value);

template <typename Item>
bool all_items(dom::element value, Item item) {
  dom::array items;
  if (value.get_array().get(items)) return false;
  for (dom::element each : items) {
    if (!item(each)) return false;
  }
  return true;
}

bool field_is_right(Field field, dom::element value) {
  auto type = value.type();
  switch (field) {
    case Field::Other: return true;
    case Field::Number: return is_number(value);
    case Field::Reference: return type == dom::element_type::STRING || type == dom::element_type::NULL_VALUE;
    case Field::Bindings:
      return type == dom::element_type::NULL_VALUE || all_items(value, [](dom::element binding) {
               std::string_view text;
               return binding.type() == dom::element_type::OBJECT && !binding["id"].get(text) && !binding["type"].get(text);
             });
    case Field::Segments:
      return type == dom::element_type::NULL_VALUE || all_items(value, [](dom::element segment) {
               dom::element start, end;
               double index;
               return segment.type() == dom::element_type::OBJECT && !segment["start"].get(start) &&
                      !segment["end"].get(end) && is_point(start) && is_point(end) && !segment["index"].get(index);
             });
    case Field::BindingIds:
    case Field::GroupIds: return all_items(value, [](dom::element item) { return is_string(item); });
    case Field::Points: return all_items(value, [](dom::element point) { return is_point(point); });
    case Field::Pressures: return all_items(value, [](dom::element item) { return is_number(item); });
    case Field::Text:
    case Field::OptionalText: return type == dom::element_type::STRING;
    case Field::CustomData: return type == dom::element_type::OBJECT || type == dom::element_type::NULL_VALUE;
  }
  return true;
}

bool is_point(dom::element value) {
  dom::array coordinates;
  return !value.get_array().get(coordinates) && coordinates.size() >= 2 &&
         all_items(value, [](dom::element coordinate) { return is_number(coordinate); });
}

bool element_is_right(dom::element element) {
  dom::object object;
  if (element.get_object().get(object)) return false;
  bool has_id = false, has_type = false, has_points = false;
  std::string_view type;
  for (auto member : object) {
    std::string_view key = member.key;
    if (key == "id") {
      std::string_view id;
      if (member.value.get(id) || id.empty()) return false;
      has_id = true;
    } else if (key == "type") {
      if (member.value.get(type)) return false;
      has_type = true;
    } else {
      if (key == "points") has_points = true;
      if (!field_is_right(field_of(key), member.value)) return false;
    }
  }
  return has_id && has_type && (has_points || !drawn_from_points(type));
}

// Whether `valid` (one element, or an array of them) follows the rules as it
// is. The parser's buffers are kept per thread for drawings up to this size,
// as the search index keeps its own; a larger one lets them go after.
bool follows_rules(std::string_view valid, bool array) {
  constexpr std::size_t kKeptParseBytes = 16 << 20;
  thread_local dom::parser kept;
  dom::parser own;
  dom::parser& parser = valid.size() <= kKeptParseBytes ? kept : own;
  dom::element document;
  if (parser.parse(valid.data(), valid.size(), true).get(document)) return false;
  if (!array) return element_is_right(document);
  dom::array elements;
  if (document.get_array().get(elements)) return false;
  for (dom::element element : elements) {
    if (!element_is_right(element)) return false;
  }
  return true;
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
  if (follows_rules(valid_element, false)) return std::optional<std::string>();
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

  // A line, an arrow or a freehand line without points gets an empty list,
  // as the editor gives a new one.
  bool needs_points = false;
  if (drawn_from_points(type_of(members))) {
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
  if (follows_rules(valid_array, true)) return std::optional<std::string>();
  // Something to repair or refuse: the slower pass below says what.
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
