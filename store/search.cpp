#include "store/search.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "store/canvas_json.hpp"
#include "store/json.hpp"

namespace skevo {

std::string drawing_words(std::string_view elements) {
  // The parser and a padded copy of the text are kept per thread for
  // drawings up to kKeptParseBytes: saving a large drawing every second
  // would otherwise map, fault in and let go of tens of megabytes each time.
  // Larger ones are parsed with buffers let go after. The elements are read
  // on demand: only the members asked for are looked at, the rest skipped.
  constexpr std::size_t kKeptParseBytes = 16 << 20;
  namespace od = simdjson::ondemand;
  thread_local od::parser kept_parser(kKeptParseBytes);
  thread_local std::string kept_text;
  od::parser own_parser(elements.size());
  std::string own_text;
  bool keep = elements.size() <= kKeptParseBytes;
  od::parser& parser = keep ? kept_parser : own_parser;
  std::string& padded = keep ? kept_text : own_text;
  padded.reserve(elements.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(elements);
  od::document document;
  od::array array;
  if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(document)) return {};
  if (document.get_array().get(array)) return {};
  std::string words;
  for (auto item : array) {
    od::object object;
    if (item.get_object().get(object)) {
      if (item.error() && item.error() != simdjson::INCORRECT_TYPE) break;  // the text itself is broken
      continue;
    }
    bool deleted = false;
    if (!object.find_field_unordered("isDeleted").get_bool().get(deleted) && deleted) continue;
    std::string_view type;
    if (object.find_field_unordered("type").get_string().get(type)) continue;
    const char* key = type == "text" ? "text" : (type == "frame" || type == "magicframe") ? "name" : nullptr;
    std::string_view word;
    if (!key || object.find_field_unordered(key).get_string().get(word) || word.empty()) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  return words;
}

namespace {

// Each drawing's index row has the drawing's own rowid, so that a save finds
// it without a scan. `known_words`: the words of the elements as just
// written, when the caller has them (else they are read from the drawing's row).
Result<bool> write_index_row(Connection& db, const std::string& id, std::optional<std::string> known_words) {
  std::int64_t rowid = 0;
  std::string title, words;
  {
    Statement row(db, known_words ? "SELECT rowid, title FROM canvases WHERE id = ?1"
                                  : "SELECT rowid, title, elements FROM canvases WHERE id = ?1");
    row.bind(1, id);
    auto step = row.step();
    if (step == Statement::Step::Failed) return fail(*row.error());
    if (step == Statement::Step::Done) {
      // Gone: its row goes too.
      Statement forget(db, "DELETE FROM canvas_text WHERE canvas_id = ?1");
      forget.bind(1, id);
      return forget.run();
    }
    rowid = row.column_int(0);
    title = std::string(row.column_text(1).value_or(""));
    words = known_words ? std::move(*known_words) : drawing_words(row.column_text(2).value_or("[]"));
  }
  bool mine = false, taken = false;
  {
    // Most saves move shapes and leave the words as they were.
    Statement indexed(db, "SELECT canvas_id, title, body FROM canvas_text WHERE rowid = ?1");
    indexed.bind(1, rowid);
    auto step = indexed.step();
    if (step == Statement::Step::Failed) return fail(*indexed.error());
    if (step == Statement::Step::Row) {
      mine = indexed.column_text(0).value_or("") == id;
      taken = !mine;
      if (mine && indexed.column_text(1).value_or("") == title && indexed.column_text(2).value_or("") == words) {
        return true;
      }
    }
  }
  // A file whose rowids were renumbered (a VACUUM elsewhere) may hold the
  // drawing's row under another rowid, and this rowid may be another's.
  Statement forget(db, mine ? "DELETE FROM canvas_text WHERE rowid = ?1" : "DELETE FROM canvas_text WHERE canvas_id = ?2");
  if (mine) forget.bind(1, rowid);
  else forget.bind(2, id);
  if (auto done = forget.run(); !done) return done;
  Statement index(db, "INSERT INTO canvas_text (rowid, canvas_id, title, body) VALUES (?1, ?2, ?3, ?4)");
  if (taken) index.bind_null(1);
  else index.bind(1, rowid);
  index.bind(2, id).bind(3, title).bind(4, words);
  return index.run();
}

}  // namespace

Result<bool> index_canvas(Connection& db, const std::string& id, std::optional<std::string_view> elements) {
  return write_index_row(db, id, elements ? std::optional<std::string>(drawing_words(*elements)) : std::nullopt);
}

Result<bool> index_canvas_words(Connection& db, const std::string& id, std::string words) {
  return write_index_row(db, id, std::move(words));
}

Result<bool> unindex_canvas(Connection& db, const std::string& id) {
  Statement forget(db,
                   "DELETE FROM canvas_text WHERE rowid = (SELECT rowid FROM canvases WHERE id = ?1) AND canvas_id = ?1");
  forget.bind(1, id);
  if (auto done = forget.run(); !done) return done;
  if (sqlite3_changes(db.get()) > 0) return true;
  // Not under the drawing's rowid (renumbered): found by its id.
  Statement search(db, "DELETE FROM canvas_text WHERE canvas_id = ?1");
  search.bind(1, id);
  return search.run();
}

Result<bool> index_all_canvases(Connection& db) {
  std::vector<std::string> ids;
  {
    Statement all(db, "SELECT id FROM canvases");
    for (;;) {
      auto step = all.step();
      if (step == Statement::Step::Failed) return fail(*all.error());
      if (step == Statement::Step::Done) break;
      ids.emplace_back(all.column_text(0).value_or(""));
    }
  }
  for (const auto& id : ids) {
    if (auto done = index_canvas(db, id); !done) return done;
  }
  return true;
}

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

namespace {

bool word_char(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

// Whether `text` at `at` starts a word that begins with `word` (letters
// compared without case, for the ASCII range).
bool starts_word(std::string_view text, std::size_t at, std::string_view word) {
  if (at > 0 && word_char(static_cast<unsigned char>(text[at - 1]))) return false;
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

// The words typed, as the index splits them: runs of letters and digits.
std::vector<std::string> typed_words(std::string_view typed) {
  std::vector<std::string> words;
  std::string word;
  for (char c : typed) {
    if (word_char(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A stretch of `text` around its first match, each match between U+0002 and
// U+0003; empty when nothing in it matches.
std::string snippet_of(std::string_view text, const std::vector<std::string>& words) {
  constexpr std::size_t kBefore = 40, kLength = 120;
  std::size_t first = std::string_view::npos;
  for (std::size_t at = 0; at < text.size() && first == std::string_view::npos; ++at) {
    for (const auto& word : words) {
      if (starts_word(text, at, word)) {
        first = at;
        break;
      }
    }
  }
  if (first == std::string_view::npos) return {};
  std::size_t start = first > kBefore ? text.rfind(' ', first - kBefore) : 0;
  start = start == std::string_view::npos || start == 0 ? 0 : start + 1;
  std::size_t end = std::min(text.size(), start + kLength);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;  // whole characters
  std::string out = start > 0 ? "…" : "";
  for (std::size_t at = start; at < end;) {
    const std::string* matched = nullptr;
    for (const auto& word : words) {
      if (starts_word(text, at, word)) matched = &word;
    }
    if (matched) {
      // The whole word that begins with what was typed.
      std::size_t stop = at + matched->size();
      while (stop < end && word_char(static_cast<unsigned char>(text[stop]))) ++stop;
      out += '\x02';
      out.append(text.substr(at, stop - at));
      out += '\x03';
      at = stop;
    } else {
      out += text[at++];
    }
  }
  if (end < text.size()) out += "…";
  return out;
}

}  // namespace

std::string search_snippet(std::string_view text, std::string_view typed) { return snippet_of(text, typed_words(typed)); }

Answer search_canvases(Connection& db, std::string_view typed) {
  std::string query = fts_query(typed);
  if (query.empty()) return std::string("[]");
  // The best matches by the index's own rank (a word of the title weighs ten
  // times one of the text), without the trashed.
  Statement select(db,
                   "SELECT c.id, c.title, c.description, c.created_at, c.updated_at, best.body "
                   "FROM (SELECT canvas_id, body, rank FROM canvas_text WHERE canvas_text MATCH ?1 "
                   "ORDER BY rank LIMIT 250) best "
                   "JOIN canvases c ON c.id = best.canvas_id "
                   "WHERE c.deleted_at IS NULL ORDER BY best.rank LIMIT 200");
  if (select.error()) return fail(*select.error());
  select.bind(1, query);
  auto words = typed_words(typed);
  return canvas_summaries(select, [&](json::Writer& out, const Statement& row) {
    std::string snippet = snippet_of(row.column_text(5).value_or(""), words);
    if (snippet.empty()) snippet = snippet_of(row.column_text(1).value_or(""), words);
    out.key("snippet").string(snippet);
  });
}
}  // namespace skevo
