#include "store/canvas_json.hpp"

#include "store/json.hpp"

namespace skevo {
namespace {

// Stored JSON read back: its canonical form, or `fallback` when it does not
// parse (or is not an array where one is required).
void append_stored_json(std::string& out, std::string_view text, bool array_only, const char* fallback) {
  std::size_t size = out.size();
  if (json::append_canonical(out, text)) {
    out += fallback;
  } else if (array_only && out[size] != '[') {
    out.resize(size);
    out += fallback;
  }
}

void summary_head(json::Writer& out, std::string_view id, std::string_view title,
                  std::optional<std::string_view> description, std::string_view created_at,
                  std::string_view updated_at) {
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("description").string_or_null(description);
  out.key("created_at").string(created_at);
  out.key("updated_at").string(updated_at);
}

}  // namespace

void write_canvas_json(json::Writer& out, const Canvas& c) {
  out.begin_object();
  summary_head(out, c.id, c.title, c.description, c.created_at, c.updated_at);
  out.key("elements");
  if (c.checked) out.raw(c.elements);
  else append_stored_json(out.next_value(), c.elements, true, "[]");
  out.key("app_state");
  if (c.checked) out.raw(c.app_state);
  else append_stored_json(out.next_value(), c.app_state, false, "null");
  out.end_object();
}

void append_canvas_json(std::string& text, const Canvas& c) {
  json::Writer out(text);
  write_canvas_json(out, c);
}

Answer canvas_summaries(Connection& db, const char* query) {
  Statement select(db, query);
  if (select.error()) return fail(*select.error());
  return canvas_summaries(select);
}

Answer canvas_summaries(Statement& select, const SummaryMembers& extra) {
  int columns = select.column_count();
  std::string text;
  // Room for a few thousand summaries from the start: a string that grows
  // copies itself at each doubling, onto pages never touched before.
  text.reserve(1 << 20);
  json::Writer out(text);
  out.begin_array();
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    auto id = select.column_text(0);
    auto title = select.column_text(1);
    auto created_at = select.column_text(3);
    auto updated_at = select.column_text(4);
    bool null_description = select.column_type(2) == SQLITE_NULL;
    auto description = select.column_text(2);
    // The same rows as the full listing leaves out: unreadable ones.
    if (!id || !title || !created_at || !updated_at || (!null_description && !description)) continue;
    out.begin_object();
    summary_head(out, *id, *title, null_description ? std::nullopt : description, *created_at, *updated_at);
    if (extra) {
      extra(out, select);
    } else {
      for (int i = 5; i < columns; ++i) {
        out.key(sqlite3_column_name(select.get(), i));  // the query's own names
        if (select.column_type(i) == SQLITE_INTEGER) out.number(select.column_int(i));
        else if (select.column_type(i) == SQLITE_NULL) out.null();
        else out.string(select.column_text(i).value_or(""));
      }
    }
    out.end_object();
  }
  out.end_array();
  return text;
}

}  // namespace skevo
