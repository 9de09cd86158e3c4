#pragma once

// Finding drawings by their words: an FTS5 index of each drawing's title and
// the text inside it (text elements, text bound to shapes and arrows, frame
// names), kept current by every write of a drawing.

#include <optional>
#include <string>
#include <string_view>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// The words of a drawing's elements JSON: the text of text elements (bound
// ones too) and the names of frames, of elements not deleted, in order.
std::string drawing_words(std::string_view elements);

// The index row of a drawing, made again from its stored row, inside the
// caller's transaction. A drawing that is gone loses its row.
// `elements`: the drawing's elements as just written, when the caller has
// them (else they are read from its row).
Result<bool> index_canvas(Connection& db, const std::string& id,
                          std::optional<std::string_view> elements = std::nullopt);

// The same, with the words of the elements as just written (drawing_words),
// found by the caller.
Result<bool> index_canvas_words(Connection& db, const std::string& id, std::string words);

// Drops a drawing's row, before the drawing itself goes.
Result<bool> unindex_canvas(Connection& db, const std::string& id);

// Indexes every drawing (the index being empty).
Result<bool> index_all_canvases(Connection& db);

// The words a user typed as an FTS5 query that matches them as plain text:
// each word quoted (quotes inside doubled), the last one also as a prefix.
// Empty when there is no word.
std::string fts_query(std::string_view typed);

// The snippet a search shows of `text` for what was typed: the stretch
// around the first word that starts with a typed word, each such word
// between U+0002 and U+0003; empty when none does.
std::string search_snippet(std::string_view text, std::string_view typed);

// Summaries of the drawings (not trashed) whose title or text holds every
// word, best first, each with a `snippet`: a short run of the matching text
// with each match between U+0002 and U+0003.
Answer search_canvases(Connection& db, std::string_view typed);

}  // namespace skevo
