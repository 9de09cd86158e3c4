#include "store/legacy_import.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "store/json.hpp"
#include "store/libraries.hpp"

namespace fs = std::filesystem;

namespace skevo {

void import_legacy_libraries(Connection& db, const fs::path& data_dir) {
  fs::path file = data_dir / kLegacyLibrariesFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return;
  std::string text = buffer.str();

  // The whole file must be one array of valid entries, or nothing happens.
  auto canonical = json::canonicalize(text);
  if (!canonical || json::kind_of(*canonical) != json::Kind::Array) return;
  std::vector<SavedLibrary> entries;
  for (std::string_view value : json::array_values(*canonical)) {
    auto library = saved_library_from_json(value);
    if (!library) return;
    entries.push_back(std::move(*library));
  }

  // All or nothing: one failing insert keeps none of them, and the file stays
  // for the next start.
  Transaction transaction(db);
  if (transaction.error()) return;
  Statement count(db, "SELECT COUNT(*) FROM libraries");
  // A count that cannot be read is taken as zero.
  if (count.step() == Statement::Step::Row && count.column_int(0) > 0) return;

  Statement insert(db,
                   "INSERT OR IGNORE INTO libraries (id, name, description, authors, source, preview, created, "
                   "updated, version, item_names, items, fetched_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, '[]', NULL)");
  for (const SavedLibrary& l : entries) {
    insert.reset();
    insert.bind(1, l.id).bind(2, l.name).bind(3, l.description).bind(4, l.authors).bind(5, l.source);
    insert.bind(6, l.preview).bind(7, l.created).bind(8, l.updated).bind(9, std::int64_t{l.version});
    insert.bind(10, l.item_names);
    if (!insert.run()) return;
  }
  if (!transaction.commit()) return;
  fs::remove(file, ec);
}

}  // namespace skevo
