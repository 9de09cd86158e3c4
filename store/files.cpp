/*
 * Moves pictures between the editor's JSON form, where the data is a base64 data URL, and rows of
 * the files table, which hold the raw bytes, and tracks which drawing uses which picture. On the
 * way in, image_files_from_json checks and decodes a whole array before save_files gets to write
 * it; on the way out, load_files encodes each row again. References live apart in canvas_files:
 * set_canvas_files works out what a drawing stopped using and hands just those ids to
 * drop_unused_files. save_files opens its own transaction, while set_canvas_files opens none and
 * returns at the first failure, so its caller must undo a half-done change.
 */
#include "store/files.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/json_reader.hpp"

namespace skevo {
namespace {

// Compared byte for byte by is_image_type, so "image/PNG" or a type with parameters is refused.
// The list also feeds the refusal text through accepted_types.
constexpr std::string_view kImageTypes[] = {"image/svg+xml", "image/png",  "image/jpeg", "image/gif", "image/webp",
                                            "image/bmp",     "image/x-icon", "image/avif", "image/jfif"};
// The refusal in image_file_from_json spells this number out, so the two change together.
constexpr std::size_t kMaxFileIdLength = 200;

std::string accepted_types() {
  std::string out;
  for (auto type : kImageTypes) out += (out.empty() ? "" : ", ") + std::string(type);
  return out;
}

// "data:<type>;base64,<data>" decoded, or the reason it is not one.
Result<std::string> decode_data_url(std::string_view url) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kBase64 = ";base64,";
  // substr shortens its result when the text is too short, so an empty or tiny url fails the
  // comparison instead of throwing.
  if (url.substr(0, kScheme.size()) != kScheme) return fail("expected a data URL (data:<image type>;base64,...)");
  std::size_t marker = url.find(kBase64);
  if (marker == std::string_view::npos) return fail("expected a base64 data URL (data:<image type>;base64,...)");
  // For "data:image/png;base64,AAAA" the marker is at 14, so the type is the 9 characters from 5
  // and the data starts at 14 + 8 = 22. The marker cannot lie inside the scheme, so the
  // subtraction never goes below zero.
  std::string_view type = url.substr(kScheme.size(), marker - kScheme.size());
  if (!is_image_type(type)) return fail("the data URL's type is not an image type the editor accepts");
  std::string_view data = url.substr(marker + kBase64.size());
  // Four characters carry three bytes: a longer text cannot be in bounds.
  if (data.size() / 4 * 3 > kMaxImageBytes + 3) return fail("the picture is larger than the editor's limit of 4 MB");
  // The extra 3 bytes cover what the division cuts off; the real length is only known after
  // decoding.
  std::string bytes(data.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a character it does not know and still report
  // success, so the end has to be compared with the end of the data too. No characters are set to
  // be ignored, so a line break inside the data is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), data.data(), data.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != data.data() + data.size()) {
    return fail("the data URL's base64 is malformed");
  }
  bytes.resize(length);
  if (bytes.empty()) return fail("the picture is empty");
  // The check before decoding is only an estimate. A picture of exactly 4194304 bytes takes
  // 5592408 characters, which it counts as 4194306 bytes; its slack lets that one through, and
  // this line holds the exact limit.
  if (bytes.size() > kMaxImageBytes) return fail("the picture is larger than the editor's limit of 4 MB");
  return bytes;
}

// Checks the members one after another, and the first bad one gives the reason. The type kept is
// mimeType; the type inside the data URL is only checked against the list and then dropped, so
// write_file_json later builds the URL from mimeType.
Result<ImageFile> image_file_from_json(std::string_view valid) {
  auto object = json::Object::read(valid);
  if (!object) return fail("expected an object {id, mimeType, dataURL, created}");
  auto member = [&](std::string_view key) { return object->require(key); };
  ImageFile file;

  auto id = member("id");
  if (!id) return fail(id.error());
  auto id_text = id->string();
  if (!id_text || id_text->empty() || id_text->size() > kMaxFileIdLength) {
    return fail(json::member_error("id", "expected a file id (1 to 200 characters)"));
  }
  file.id = std::move(*id_text);

  auto type = member("mimeType");
  if (!type) return fail(type.error());
  auto type_text = type->string();
  if (!type_text || !is_image_type(*type_text)) {
    return fail(json::member_error("mimeType", "expected an image type the editor accepts (" + accepted_types() + ")"));
  }
  file.mime_type = std::move(*type_text);

  auto url = member("dataURL");
  if (!url) return fail(url.error());
  auto url_text = url->string();
  if (!url_text) return fail(json::member_error("dataURL", url_text.error()));
  auto bytes = decode_data_url(*url_text);
  if (!bytes) return fail(json::member_error("dataURL", bytes.error()));
  file.bytes = std::move(*bytes);

  auto created = member("created");
  if (!created) return fail(created.error());
  auto when = created->number();
  if (!when) return fail(json::member_error("created", when.error()));
  file.created = static_cast<std::int64_t>(*when);
  return file;
}

// Needs a row that has just been stepped to, with the columns in the order of the SELECT in
// load_files: id, mime_type, data, created.
void write_file_json(json::Writer& out, const Statement& row) {
  auto id = row.column_text(0).value_or("");
  auto type = row.column_text(1).value_or("");
  // The pointer belongs to SQLite and holds only until the statement moves on or is reset, so the
  // bytes are encoded before this method returns. The size is asked for after the blob, so that it
  // is the size of that form.
  auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(row.get(), 2));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 2));
  std::string url = "data:" + std::string(type) + ";base64,";
  std::size_t start = url.size();
  // The encoded length counts a terminating NUL: 3 bytes need 4 characters plus 1. libsodium
  // writes that NUL, so the room must be there even though it is cut off below.
  url.resize(start + sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(url.data() + start, url.size() - start, blob, size, sodium_base64_VARIANT_ORIGINAL);
  url.resize(url.size() - 1);  // the terminating NUL
  out.begin_object().key("id").string(id).key("mimeType").string(type).key("dataURL").string(url);
  out.key("created").number(row.column_int(3)).end_object();
}

// Each id once, in the order first asked.
std::vector<std::string> unique(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  // Holds views into the strings of ids, not of out, whose strings can move as it grows.
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

}  // namespace

bool is_image_type(std::string_view mime_type) {
  return std::find(std::begin(kImageTypes), std::end(kImageTypes), mime_type) != std::end(kImageTypes);
}

Result<std::vector<ImageFile>> image_files_from_json(std::string_view valid_array) {
  std::vector<ImageFile> files;
  std::size_t position = 0;
  for (std::string_view value : json::array_values(valid_array)) {
    // Counted before the value is read, so the first file is "file 1" in a refusal, whereas
    // element refusals count from 0.
    ++position;
    auto file = image_file_from_json(value);
    if (!file) return fail("file " + std::to_string(position) + ": " + file.error());
    files.push_back(std::move(*file));
  }
  return files;
}

Answer save_files(Connection& db, const std::vector<ImageFile>& files) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // An id that is already stored is passed over without an error, and its first bytes, type and
  // date stay.
  Statement insert(db,
                   "INSERT OR IGNORE INTO files (id, mime_type, data, created, size) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const ImageFile& file : files) {
    insert.reset();
    insert.bind(1, file.id).bind(2, file.mime_type).bind_blob(3, file.bytes).bind(4, file.created);
    insert.bind(5, static_cast<std::int64_t>(file.bytes.size()));
    if (auto done = insert.run(); !done) return fail(done.error());
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

// An id that is not stored is left out without an error, so the array can be shorter than ids; no
// ids give "[]".
Answer load_files(Connection& db, const std::vector<std::string>& ids) {
  Statement select(db, "SELECT id, mime_type, data, created FROM files WHERE id = ?1");
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& id : unique(ids)) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    select.reset();
    select.bind(1, id);
    switch (select.step()) {
      case Statement::Step::Row: write_file_json(out, select); break;
      case Statement::Step::Done: break;
      case Statement::Step::Failed: return fail(*select.error());
    }
  }
  out.end_array();
  return text;
}

Answer missing_files(Connection& db, const std::vector<std::string>& ids) {
  Statement select(db, "SELECT 1 FROM files WHERE id = ?1");
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& id : unique(ids)) {
    select.reset();
    select.bind(1, id);
    switch (select.step()) {
      case Statement::Step::Row: break;
      // No row means the picture is not stored, so here the id is written where load_files writes
      // nothing.
      case Statement::Step::Done: out.string(id); break;
      case Statement::Step::Failed: return fail(*select.error());
    }
  }
  out.end_array();
  return text;
}

std::vector<std::string> referenced_file_ids(std::string_view elements) {
  // In canonical JSON a quote inside a string is always escaped, so an
  // unescaped `"fileId":"` right after `{` or `,` is a member key. A key of
  // that name nested deeper only keeps a picture longer, never shorter.
  constexpr std::string_view kKey = "\"fileId\":\"";
  std::vector<std::string> ids;
  // memmem skips ahead by the key's rarer bytes; find() stops at every quote.
  auto find = [&](std::size_t from) -> std::size_t {
    if (from >= elements.size()) return std::string_view::npos;
    const void* hit = memmem(elements.data() + from, elements.size() - from, kKey.data(), kKey.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - elements.data()) : std::string_view::npos;
  };
  for (std::size_t at = find(0); at != std::string_view::npos; at = find(at + 1)) {
    // Testing for 0 first keeps the look at the character before the hit inside the text.
    if (at == 0 || (elements[at - 1] != '{' && elements[at - 1] != ',')) continue;
    std::size_t begin = at + kKey.size() - 1;  // the value's opening quote
    // In {"fileId":"abc"} the key is found at 1, begin is 10 and end stops at 14, so the cut is
    // "abc" with both its quotes, as unescape_string gets it. A backslash skips two characters, so
    // an escaped quote does not end the value. A null fileId is not found at all, since the key
    // includes the opening quote.
    std::size_t end = begin + 1;
    while (end < elements.size() && elements[end] != '"') end += elements[end] == '\\' ? 2 : 1;
    // An escape at the very end can push end past the text; either way the value has no closing
    // quote and nothing can follow it.
    if (end >= elements.size()) break;
    ids.push_back(json::unescape_string(elements.substr(begin, end - begin + 1)));
  }
  return unique(ids);
}

// With a and b recorded and b and c given, a is released and its row deleted, b stays as it is,
// and c is added; then only a is looked at for removal.
Result<bool> set_canvas_files(Connection& db, const std::string& canvas_id, const std::vector<std::string>& file_ids) {
  // What the drawing let go of, before its references are replaced.
  std::vector<std::string> released;
  {
    Statement used(db, "SELECT file_id FROM canvas_files WHERE canvas_id = ?1");
    used.bind(1, canvas_id);
    for (;;) {
      auto step = used.step();
      if (step == Statement::Step::Failed) return fail(*used.error());
      if (step == Statement::Step::Done) break;
      std::string id(used.column_text(0).value_or(""));
      if (std::find(file_ids.begin(), file_ids.end(), id) == file_ids.end()) released.push_back(std::move(id));
    }
  }
  Statement forget(db, "DELETE FROM canvas_files WHERE canvas_id = ?1 AND file_id = ?2");
  for (const auto& id : released) {
    forget.reset();
    forget.bind(1, canvas_id).bind(2, id);
    if (auto done = forget.run(); !done) return done;
  }
  Statement remember(db, "INSERT OR IGNORE INTO canvas_files (canvas_id, file_id) VALUES (?1, ?2)");
  for (const auto& id : file_ids) {
    remember.reset();
    remember.bind(1, canvas_id).bind(2, id);
    if (auto done = remember.run(); !done) return done;
  }
  // Comes last because the orphan test reads canvas_files: with this drawing's old rows still
  // there, its released pictures would count as used.
  return drop_unused_files(db, released);
}

// The rows that tied the released ids to their former user must be gone before this runs. True
// means the statements ran, not that a picture was removed.
Result<bool> drop_unused_files(Connection& db, const std::vector<std::string>& released) {
  // Only pictures that just lost a user can be orphans: one saved for a
  // drawing whose save is still to come is left alone.
  Statement orphan(db,
                   "DELETE FROM files WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM canvas_files WHERE file_id = ?1) "
                   "AND NOT EXISTS (SELECT 1 FROM version_files WHERE file_id = ?1)");
  for (const auto& id : released) {
    orphan.reset();
    orphan.bind(1, id);
    if (auto done = orphan.run(); !done) return done;
  }
  return true;
}

}  // namespace skevo
