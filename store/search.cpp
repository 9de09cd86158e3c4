#include "store/search.hpp"

#include "store/canvases.hpp"

namespace skevo {

namespace {

// One rule for the words of a drawing, used by the index and its migration:
// the text of text elements (bound ones included) and the names of frames,
// of elements not deleted, in order.
constexpr const char* kIndexRow =
    "INSERT INTO canvas_text (canvas_id, title, body) "
    "SELECT c.id, c.title, CASE WHEN json_valid(c.elements) AND json_type(c.elements) = 'array' THEN "
    "(SELECT group_concat(w, ' ') FROM (SELECT CASE json_extract(e.value, '$.type') "
    "WHEN 'text' THEN json_extract(e.value, '$.text') ELSE json_extract(e.value, '$.name') END AS w "
    "FROM json_each(c.elements) e "
    "WHERE json_extract(e.value, '$.isDeleted') IS NOT 1 "
    "AND json_extract(e.value, '$.type') IN ('text', 'frame', 'magicframe'))) ELSE '' END "
    "FROM canvases c";

}  // namespace

Result<bool> index_canvas(Connection& db, const std::string& id) {
  Statement forget(db, "DELETE FROM canvas_text WHERE canvas_id = ?1");
  forget.bind(1, id);
  if (auto done = forget.run(); !done) return done;
  Statement index(db, (std::string(kIndexRow) + " WHERE c.id = ?1").c_str());
  index.bind(1, id);
  return index.run();
}

Result<bool> index_all_canvases(Connection& db) { return db.exec(kIndexRow); }

std::string fts_query(std::string_view typed) {
  std::string query;
  std::size_t at = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (at < typed.size()) {
    while (at < typed.size() && space(typed[at])) ++at;
    std::size_t end = at;
    while (end < typed.size() && !space(typed[end])) ++end;
    if (end == at) break;
    if (!query.empty()) query += ' ';
    query += '"';
    for (char c : typed.substr(at, end - at)) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
    at = end;
  }
  // The word being typed matches as the start of a word.
  if (!query.empty()) query += '*';
  return query;
}

Answer search_canvases(Connection& db, std::string_view typed) {
  std::string query = fts_query(typed);
  if (query.empty()) return std::string("[]");
  Statement select(db,
                   "SELECT c.id, c.title, c.description, c.created_at, c.updated_at, "
                   "snippet(canvas_text, -1, char(2), char(3), '…', 12) AS snippet "
                   "FROM canvas_text JOIN canvases c ON c.id = canvas_text.canvas_id "
                   "WHERE canvas_text MATCH ?1 AND c.deleted_at IS NULL "
                   "ORDER BY bm25(canvas_text, 0.0, 10.0, 1.0), c.updated_at DESC LIMIT 200");
  if (select.error()) return fail(*select.error());
  select.bind(1, query);
  return canvas_summaries(select);
}

}  // namespace skevo
