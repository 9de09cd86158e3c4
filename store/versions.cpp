/*
 * Stores earlier states of a drawing as rows with Brotli-packed elements, and lists, loads, thins
 * and restores them. New rows come from keep_version, which skips unchanged content, records the
 * pictures the version refers to and then thins the older rows. Rows leave through
 * drop_version_rows, which also hands over the pictures they referred to. Saving, keeping on
 * request and restoring open a transaction around this work; the other functions open none, so a
 * caller that needs their several statements to hold together must supply one.
 */
#include "store/versions.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "store/canvas_json.hpp"
#include "store/clock.hpp"
#include "store/elements.hpp"
#include "store/files.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/previews.hpp"
#include "store/search.hpp"
#include "store/sync.hpp"
#include "store/text.hpp"

namespace skevo {
namespace {

// Quality 5 packs the JSON of a drawing to about a tenth at tens of
// megabytes a second; the highest levels gain little more and cost seconds.
constexpr int kBrotliQuality = 5;

std::string no_version(const std::string& id, std::int64_t version_id) {
  return "no version " + std::to_string(version_id) + " of drawing " + id;
}

Result<std::string> compress(std::string_view text) {
  // The buffer starts at Brotli's worst-case size, so text that does not shrink still fits. `size`
  // goes in as the capacity and comes back as the packed length, to which the buffer is then cut.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return fail("could not compress the version");
  }
  out.resize(size);
  return out;
}

// Unpacks in 64 KiB steps because the unpacked length is not known beforehand. The whole input is
// offered at once, so a decoder that asks for more input has met a truncated version; that ends
// the loop and is reported as damage, like any other result but success.
Result<std::string> decompress(std::string_view bytes) {
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("out of memory");
  std::string out;
  std::array<std::uint8_t, 1 << 16> chunk{};
  auto* next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t available_in = bytes.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // `available_out` is the room left over, so the difference is what this pass wrote: 46,608
    // left of 65,536 means 18,928 bytes to append.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // Freed before the result is looked at, so the damaged and the good outcome both release the
  // decoder.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("the stored version is damaged");
  return out;
}

// An unkeyed 32-byte BLAKE2b hash over the unpacked text. Because packing plays no part in it, a
// change of Brotli quality would not make equal drawings look different.
std::string content_hash(std::string_view elements, std::string_view app_state) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(elements.data()), elements.size());
  // The zero byte marks where the elements end. Without it, "ab" with "c" and "a" with "bc" would
  // feed the same bytes and hash alike.
  const unsigned char separator = 0;
  crypto_generichash_update(&state, &separator, 1);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(app_state.data()), app_state.size());
  std::string hash(32, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), hash.size());
  return hash;
}

// Elements the editor shows: those not marked deleted.
std::int64_t count_elements(Connection& db, std::string_view elements) {
  // A missing isDeleted extracts as NULL, and IS NOT counts NULL as different from 1, where <>
  // would drop the element. So [{}, {"isDeleted":true}, {"isDeleted":false}] counts 2. The CASE
  // keeps json_each away from malformed text, which counts 0, as does a failed step.
  Statement count(db,
                  "SELECT CASE WHEN json_valid(?1) AND json_type(?1) = 'array' THEN "
                  "(SELECT count(*) FROM json_each(?1) WHERE json_extract(value, '$.isDeleted') IS NOT 1) "
                  "ELSE 0 END");
  count.bind(1, elements);
  return count.step() == Statement::Step::Row ? count.column_int(0) : 0;
}

// `hash` holds the raw 32 bytes from content_hash, not hex, and is compared as such.
struct Newest {
  std::int64_t created_ms = 0;
  std::string hash;
};

// Newest means the highest id, not the latest time, so a clock set back does not hide the version
// kept last. No version at all is an empty optional, distinct from a failed query.
Result<std::optional<Newest>> newest_version(Connection& db, const std::string& canvas_id) {
  Statement newest(db,
                   "SELECT created_ms, content_hash FROM canvas_versions WHERE canvas_id = ?1 "
                   "ORDER BY id DESC LIMIT 1");
  newest.bind(1, canvas_id);
  switch (newest.step()) {
    case Statement::Step::Failed:
      return fail(*newest.error());
    case Statement::Step::Done:
      return std::optional<Newest>();
    case Statement::Step::Row:
      break;
  }
  // The hash is copied into a string because the column's memory ends with the statement.
  return std::optional<Newest>(Newest{newest.column_int(0), std::string(newest.column_blob(1))});
}

// Deletes the rows together with their picture links. The file ids must be collected before the
// links go, as nothing else here would tell which pictures were referred to. They are passed on
// after the loop, so a picture shared by two dropped versions is considered once both links are
// gone. An id may then appear twice in the list.
Result<bool> drop_version_rows(Connection& db, const std::vector<std::int64_t>& ids) {
  std::vector<std::string> released;
  Statement files(db, "SELECT file_id FROM version_files WHERE version_id = ?1");
  Statement forget_files(db, "DELETE FROM version_files WHERE version_id = ?1");
  Statement forget(db, "DELETE FROM canvas_versions WHERE id = ?1");
  for (std::int64_t id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each of
    // the three is reset before reuse.
    files.reset();
    files.bind(1, id);
    for (;;) {
      auto step = files.step();
      if (step == Statement::Step::Failed) return fail(*files.error());
      if (step == Statement::Step::Done) break;
      released.emplace_back(files.column_text(0).value_or(""));
    }
    forget_files.reset();
    forget_files.bind(1, id);
    if (auto done = forget_files.run(); !done) return done;
    forget.reset();
    forget.bind(1, id);
    if (auto done = forget.run(); !done) return done;
  }
  return drop_unused_files(db, released);
}

// Reads columns by position, so it depends on the column order of the SELECT in
// list_canvas_versions; the two must change together.
void write_version_json(json::Writer& out, const Statement& row) {
  out.begin_object();
  out.key("version_id").number(row.column_int(0));
  out.key("created_at").string(row.column_text(1).value_or(""));
  out.key("reason").string(row.column_text(2).value_or(""));
  out.key("name").string_or_null(row.column_text(3));
  out.key("element_count").number(row.column_int(4));
  out.key("bytes").number(row.column_int(5));
  out.end_object();
}

}  // namespace

// Answers the new version's id, or an empty optional when there was nothing worth keeping; an
// unknown drawing is an error. The insert, the picture links and the thinning are separate
// statements, so a failure late on leaves the earlier ones in place unless the caller's
// transaction undoes them.
Result<std::optional<std::int64_t>> keep_version(Connection& db, const std::string& canvas_id,
                                                 std::string_view reason, std::optional<std::string_view> name) {
  Statement current(db, "SELECT elements, app_state FROM canvases WHERE id = ?1");
  current.bind(1, canvas_id);
  auto step = current.step();
  if (step == Statement::Step::Failed) return fail(*current.error());
  if (step == Statement::Step::Done) return fail(no_drawing(canvas_id));
  // Both views point into the current row of `current`, so that statement must not be stepped or
  // reset while they are in use, which lasts until the picture ids are read below.
  std::string_view elements = current.column_text(0).value_or("[]");
  std::string_view app_state = current.column_text(1).value_or("{}");

  std::string hash = content_hash(elements, app_state);
  // Made on request, or to undo an import with: always a version of its own.
  bool on_request = reason == kVersionManual || reason == kVersionImport;
  if (!on_request) {
    auto newest = newest_version(db, canvas_id);
    if (!newest) return fail(newest.error());
    // Compared with the newest version alone: content that goes A, B, A is kept three times, while
    // A, A is kept once. This also covers the version kept before a restore, as an identical
    // newest version already holds what would be replaced.
    if (*newest && (*newest)->hash == hash) return std::optional<std::int64_t>();
  }
  std::int64_t element_count = count_elements(db, elements);
  bool automatic = reason == kVersionOpened || reason == kVersionAutosave;
  // A blank drawing, or one whose elements are all marked deleted, is not worth an automatic
  // version. One kept before a restore or on request passes even when empty.
  if (automatic && element_count == 0) return std::optional<std::int64_t>();

  auto packed = compress(elements);
  if (!packed) return fail(packed.error());
  // One reading of the clock serves both time columns and the thinning, so they agree. The new
  // row's age is then 0 and the thinning below cannot take it.
  auto now = clock_now();
  Statement insert(db,
                   "INSERT INTO canvas_versions (canvas_id, created_at, created_ms, reason, name, element_count, "
                   "content_hash, elements, app_state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  insert.bind(1, canvas_id).bind(2, format_timestamp(now)).bind(3, unix_ms(now)).bind(4, reason);
  if (name) insert.bind(5, *name);
  else insert.bind_null(5);
  insert.bind(6, element_count).bind_blob(7, hash).bind_blob(8, *packed).bind(9, app_state);
  if (auto done = insert.run(); !done) return fail(done.error());
  // Read at once, before the inserts into version_files, which could change the connection's last
  // row id.
  std::int64_t version_id = sqlite3_last_insert_rowid(db.get());

  Statement remember(db, "INSERT OR IGNORE INTO version_files (version_id, file_id) VALUES (?1, ?2)");
  // These links are what drop_version_rows later reads to learn which pictures a version releases.
  // A repeated id is ignored.
  for (const auto& file_id : referenced_file_ids(elements)) {
    remember.reset();
    remember.bind(1, version_id).bind(2, file_id);
    if (auto done = remember.run(); !done) return fail(done.error());
  }
  if (auto done = thin_versions(db, canvas_id, now); !done) return fail(done.error());
  return std::optional<std::int64_t>(version_id);
}

// Meant to be called often: it succeeds whether or not a version was kept. Once the interval has
// passed but the content is unchanged, keep_version adds nothing and the newest time stays as it
// is, so later calls compare hashes again until the drawing differs.
Result<bool> keep_version_while_editing(Connection& db, const std::string& canvas_id) {
  auto newest = newest_version(db, canvas_id);
  if (!newest) return fail(newest.error());
  auto every = std::chrono::duration_cast<std::chrono::milliseconds>(kAutosaveVersionEvery).count();
  // The newest is the last one kept (ids only grow); one stamped ahead of
  // the clock says nothing of when the next is due, so one is kept now.
  std::int64_t now = unix_ms(clock_now());
  // The first comparison is needed because a version stamped in the future gives a negative
  // difference, which would count as recent and hold back new versions until the clock caught up.
  if (*newest && (*newest)->created_ms <= now && now - (*newest)->created_ms < every) return true;
  auto kept = keep_version(db, canvas_id, kVersionAutosave, std::nullopt);
  if (!kept) return fail(kept.error());
  return true;
}

// The ids are read to the end before anything is deleted, so the query does not walk a table that
// is changing under it. Without versions the list is empty and no row is touched.
Result<bool> drop_versions(Connection& db, const std::string& canvas_id) {
  Statement select(db, "SELECT id FROM canvas_versions WHERE canvas_id = ?1");
  select.bind(1, canvas_id);
  std::vector<std::int64_t> ids;
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    ids.push_back(select.column_int(0));
  }
  return drop_version_rows(db, ids);
}

// Thins by age: everything under an hour old stays, then one version per hour up to a day, one per
// day up to 30 days, and one per seven days beyond. Named versions are left out by the query and
// so stay; a manual version without a name is thinned like the rest.
Result<bool> thin_versions(Connection& db, const std::string& canvas_id, std::chrono::system_clock::time_point now) {
  constexpr std::int64_t kHour = 3600 * 1000;
  constexpr std::int64_t kDay = 24 * kHour;
  std::int64_t now_ms = unix_ms(now);
  Statement select(db,
                   "SELECT id, created_ms FROM canvas_versions WHERE canvas_id = ?1 AND name IS NULL "
                   "ORDER BY created_ms DESC, id DESC");
  select.bind(1, canvas_id);
  // Newest first: the first version met in a period is the one it keeps.
  std::set<std::pair<int, std::int64_t>> periods;
  std::vector<std::int64_t> surplus;
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    std::int64_t created = select.column_int(1);
    std::int64_t age = now_ms - created;
    // A version stamped ahead of `now` has a negative age and is kept here too.
    if (age < kHour) continue;
    // Periods are counted from the Unix epoch, not back from `now`, so their borders stay put
    // between runs. Created at 7,200,000 and 9,000,000 ms, two versions a few hours old both
    // divide to hour 2; the later one is kept and the earlier is surplus. The leading 1, 2 or 3
    // keeps an hour number from matching an equal day or week number.
    std::pair<int, std::int64_t> period = age < kDay        ? std::pair{1, created / kHour}
                                          : age < 30 * kDay ? std::pair{2, created / kDay}
                                                            : std::pair{3, created / (7 * kDay)};
    // The insert reports false when the period is already taken, which means a newer version
    // stands for it.
    if (!periods.insert(period).second) surplus.push_back(select.column_int(0));
  }
  return drop_version_rows(db, surplus);
}

Answer list_canvas_versions(Connection& db, const std::string& canvas_id) {
  // Checked separately so that an unknown drawing is an error, while a known one without versions
  // gives an empty array.
  Statement exists(db, "SELECT 1 FROM canvases WHERE id = ?1");
  exists.bind(1, canvas_id);
  auto found = exists.step();
  if (found == Statement::Step::Failed) return fail(*exists.error());
  if (found == Statement::Step::Done) return fail(no_drawing(canvas_id));
  // The elements are measured as stored, so the size shown is that of the packed form, not of the
  // JSON that loading returns.
  Statement select(db,
                   "SELECT id, created_at, reason, name, element_count, length(elements) + length(app_state) "
                   "FROM canvas_versions WHERE canvas_id = ?1 ORDER BY created_ms DESC, id DESC");
  select.bind(1, canvas_id);
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    write_version_json(out, select);
  }
  out.end_array();
  return text;
}

Answer load_canvas_version(Connection& db, const std::string& canvas_id, std::int64_t version_id) {
  // Both ids must match, so a version of another drawing is reported as missing. Title and
  // description are the drawing's present ones, because versions do not store them.
  Statement select(db,
                   "SELECT c.id, c.title, c.description, v.elements, v.app_state, c.created_at, v.created_at "
                   "FROM canvas_versions v JOIN canvases c ON c.id = v.canvas_id WHERE v.id = ?1 AND c.id = ?2");
  select.bind(1, version_id).bind(2, canvas_id);
  auto step = select.step();
  if (step == Statement::Step::Failed) return fail(*select.error());
  if (step == Statement::Step::Done) return fail(no_version(canvas_id, version_id));
  auto elements = decompress(select.column_blob(3));
  if (!elements) return fail(elements.error());
  auto text = [&](int i) { return select.column_text(i).value_or(""); };
  std::optional<std::string_view> description;
  // The `text` helper turns NULL into an empty string, so the type is tested first to keep a
  // missing description apart from an empty one.
  if (select.column_type(2) != SQLITE_NULL) description = text(2);
  std::string out;
  out.reserve(elements->size() + 256);
  append_canvas_json(out, Canvas{text(0), text(1), description, text(5), text(6), *elements, text(4)});
  return out;
}

// Replaces the drawing's content with that of a version, in one transaction. The version is read
// and checked first, then the present content is kept, then the drawing is rewritten and what
// derives from its elements is brought up to date.
Answer restore_canvas_version(Connection& db, const std::string& canvas_id, std::int64_t version_id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // Copied out before keep_version runs, since its thinning may delete the very version being
  // restored.
  std::string elements;
  std::string app_state;
  {
    Statement select(db, "SELECT elements, app_state FROM canvas_versions WHERE id = ?1 AND canvas_id = ?2");
    select.bind(1, version_id).bind(2, canvas_id);
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) return fail(no_version(canvas_id, version_id));
    auto unpacked = decompress(select.column_blob(0));
    if (!unpacked) return fail(unpacked.error());
    elements = std::move(*unpacked);
    // A version kept before the store checked elements may hold one the
    // editor cannot open: it comes back repaired, or not at all.
    auto checked = json::validate(elements) ? Result<std::optional<std::string>>(fail("the version is damaged"))
                                            : checked_elements(elements);
    if (!checked) return fail("refused: " + checked.error());
    // An empty optional means the elements passed unchanged; a value is the repaired text, which
    // takes their place.
    if (*checked) elements = std::move(**checked);
    app_state = std::string(select.column_text(1).value_or("{}"));
  }
  // What is replaced is kept first, so restoring loses nothing.
  if (auto kept = keep_version(db, canvas_id, kVersionRestore, std::nullopt); !kept) return fail(kept.error());
  {
    // The restore is a new edit: on every device it wins over what it replaces.
    Statement current(db, "SELECT elements FROM canvases WHERE id = ?1");
    current.bind(1, canvas_id);
    if (current.step() != Statement::Step::Row) return fail(current.error().value_or(no_drawing(canvas_id)));
    auto winning = restored_elements_win(db, canvas_id, elements, current.column_text(0).value_or("[]"));
    if (!winning) return fail(winning.error());
    elements = std::move(*winning);
  }
  Statement update(db, "UPDATE canvases SET elements = ?1, app_state = ?2, updated_at = ?3 WHERE id = ?4");
  // Writes the elements as restored_elements_win returned them, which may differ from the stored
  // version. The picture links below are taken from this same text.
  update.bind(1, elements).bind(2, app_state).bind(3, now_timestamp()).bind(4, canvas_id);
  if (auto done = update.run(); !done) return fail(done.error());
  if (auto done = set_canvas_files(db, canvas_id, referenced_file_ids(elements)); !done) return fail(done.error());
  // Follows the UPDATE because it is given just the id, so the row must already hold the restored
  // elements.
  if (auto done = index_canvas(db, canvas_id); !done) return fail(done.error());
  if (auto done = drop_canvas_preview(db, canvas_id); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

Answer save_canvas_version(Connection& db, const std::string& canvas_id, std::optional<std::string_view> name) {
  if (name) name = trim_unicode_ws(*name);
  // A name of nothing but white space becomes no name. This matters beyond display, since a stored
  // name exempts the version from thinning: "  v1 " is kept as "v1", while "   " is stored as
  // NULL.
  if (name && name->empty()) name.reset();
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  auto kept = keep_version(db, canvas_id, kVersionManual, name);
  if (!kept) return fail(kept.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  // The manual reason bypasses both tests that can skip a version, so success carries a real id
  // and the 0 is just a fallback.
  return std::to_string(kept->value_or(0));
}

// Other reasons are turned away before a transaction is opened.
Answer keep_canvas_version(Connection& db, const std::string& canvas_id, std::string_view reason) {
  if (reason != kVersionOpened && reason != kVersionImport) {
    return fail("a version is kept on request only when a drawing is opened or before an import");
  }
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  auto kept = keep_version(db, canvas_id, reason, std::nullopt);
  if (!kept) return fail(kept.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  // An opened drawing that is empty or unchanged since its newest version gives "null"; an import
  // gives an id whenever it succeeds.
  return *kept ? std::to_string(**kept) : std::string("null");
}

}  // namespace skevo
