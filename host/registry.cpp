/*
 * Holds the table of calls that the page can make into the host, and answers lookups and writes
 * the TypeScript client from that same table. Commands have plain names and are found by
 * find_call; services have dotted names, which find_service_call puts together from two parts. The
 * client prints the rows in table order, split into one interface for commands and one for
 * services, so adding, changing or moving a row changes the generated text and the client file has
 * to be written anew.
 */
#include "host/registry.hpp"

#include <string>

#include "store/json.hpp"

namespace skevo {

// The table is built once, on the first call, and C++ makes that safe when several threads arrive
// together. It is const and lives until the program ends, so the row pointers that the lookups
// hand out stay valid.
const std::vector<CallSpec>& calls() {
  using A = ArgType;
  using K = CallKind;
  using M = CommandMode;
  // Named so that a row reads {"title", A::String, optional} instead of ending in a bare true. In
  // the client such an argument gets a question mark: "title?: string".
  constexpr bool optional = true;
  // The last text of a row is the answer's type in TypeScript, copied into the client as it
  // stands; nothing here checks it. A type name that is new there must also be added to the import
  // list in typescript_client, or the client will not compile.
  static const std::vector<CallSpec> rows = {
      // Drawings.
      {"list_canvases", K::Command, M::Read, {}, "RawRecord[]"},
      {"list_canvas_summaries", K::Command, M::Read, {}, "RawRecord[]"},
      {"load_canvas", K::Command, M::Read, {{"id", A::String}}, "RawRecord | null"},
      {"create_canvas", K::Command, M::Inline, {{"title", A::String}, {"folder_id", A::StringOrNull, optional}}, "RawRecord"},
      {"save_canvas", K::Command, M::Inline,
       {{"id", A::String}, {"elements", A::Array}, {"appState", A::Any}, {"synced", A::Integer, optional}}, "null"},
      {"update_canvas_title", K::Command, M::Inline, {{"id", A::String}, {"title", A::String}}, "null"},
      {"delete_canvas", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"set_canvas_pinned", K::Command, M::Inline, {{"id", A::String}, {"pinned", A::Boolean}}, "null"},
      {"duplicate_canvas", K::Command, M::Inline, {{"id", A::String}}, "RawRecord"},
      {"save_canvas_preview", K::Command, M::Inline, {{"id", A::String}, {"image", A::String}}, "null"},
      {"load_canvas_previews", K::Command, M::Read, {{"ids", A::StringArray}}, "PreviewRecord[]"},
      {"search_canvases", K::Command, M::Read, {{"query", A::String}}, "RawRecord[]"},
      // Trash.
      {"trash_canvas", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"restore_canvas", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"list_trashed_canvases", K::Command, M::Read, {}, "RawRecord[]"},
      {"empty_trash", K::Command, M::Inline, {}, "number"},
      // Folders.
      {"create_folder", K::Command, M::Inline, {{"name", A::String}, {"parent_id", A::StringOrNull}}, "FolderRecord"},
      {"rename_folder", K::Command, M::Inline, {{"id", A::String}, {"name", A::String}}, "null"},
      {"move_folder", K::Command, M::Inline, {{"id", A::String}, {"parent_id", A::StringOrNull}}, "null"},
      {"list_folders", K::Command, M::Read, {}, "FolderRecord[]"},
      {"move_canvases", K::Command, M::Inline, {{"ids", A::StringArray}, {"folder_id", A::StringOrNull}}, "number"},
      {"trash_folder", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"restore_folder", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"list_trashed_folders", K::Command, M::Read, {}, "FolderRecord[]"},
      {"import_folder", K::Command, M::Inline, {{"path", A::String}, {"folder_id", A::StringOrNull, optional}},
       "{ drawings: number; folders: number; skipped: { path: string; reason: string }[] }"},
      // Versions.
      {"list_canvas_versions", K::Command, M::Read, {{"id", A::String}}, "RawRecord[]"},
      {"load_canvas_version", K::Command, M::Read, {{"id", A::String}, {"version_id", A::Integer}}, "RawRecord"},
      {"restore_canvas_version", K::Command, M::Inline, {{"id", A::String}, {"version_id", A::Integer}}, "null"},
      {"save_canvas_version", K::Command, M::Inline, {{"id", A::String}, {"name", A::StringOrNull}}, "number"},
      {"keep_canvas_version", K::Command, M::Inline, {{"id", A::String}, {"reason", A::String}}, "number | null"},
      // Backups.
      {"create_backup", K::Command, M::Inline, {}, "string"},
      {"list_backups", K::Command, M::Inline, {}, "DatabaseBackup[]"},
      {"restore_backup", K::Command, M::Inline, {{"path", A::String}}, "DatabaseInfo"},
      // Libraries.
      {"get_saved_libraries", K::Command, M::Inline, {}, "unknown"},
      {"save_library", K::Command, M::Inline, {{"library", A::SavedLibrary}}, "null"},
      {"save_library_content", K::Command, M::Inline, {{"id", A::String}, {"itemNames", A::Any}, {"items", A::Any}}, "null"},
      {"remove_saved_library", K::Command, M::Inline, {{"id", A::String}}, "null"},
      {"get_user_library", K::Command, M::Inline, {}, "unknown"},
      {"set_user_library", K::Command, M::Inline, {{"items", A::Array}}, "null"},
      // Pictures.
      {"save_files", K::Command, M::Inline, {{"files", A::ImageFiles}}, "null"},
      {"load_files", K::Command, M::Read, {{"ids", A::StringArray}}, "WireFile[]"},
      {"missing_files", K::Command, M::Inline, {{"ids", A::StringArray}}, "string[]"},
      // Sync.
      {"set_sync_folder", K::Command, M::Inline, {{"folder", A::StringOrNull}}, "null"},
      {"choose_sync_folder", K::Dialog, M::Task, {}, "string | null"},
      {"sync_now", K::Command, M::Apart, {}, "SyncRun"},
      {"sync_send", K::Command, M::Apart, {}, "{ written: number }"},
      {"get_sync_state", K::Command, M::Apart, {}, "SyncState"},
      {"sync_wait", K::Command, M::Apart, {{"after", A::Integer}}, "SyncReports"},
      // Where the database is.
      {"get_db_info", K::Command, M::Inline, {}, "DatabaseInfo"},
      {"get_db_config", K::Command, M::Inline, {}, "DbConfig"},
      {"set_db_config", K::Command, M::Inline, {{"config", A::DbConfig}}, "DatabaseInfo"},
      {"select_local_db_path", K::Dialog, M::Task, {}, "string | null"},
      {"create_new_db_path", K::Dialog, M::Task, {}, "string | null"},
      // The shell's services.
      {"dialog.open", K::Dialog, M::Task, {{"title", A::String, optional}, {"filters", A::FileFilters, optional}}, "string | null"},
      {"dialog.save", K::Dialog, M::Task,
       {{"title", A::String, optional}, {"filters", A::FileFilters, optional}, {"defaultPath", A::String, optional}},
       "string | null"},
      // A notice, or with `buttons` "YesNo" a question answered true or false.
      {"dialog.message", K::Dialog, M::Task,
       {{"title", A::String, optional}, {"message", A::String, optional}, {"kind", A::String, optional},
        {"buttons", A::String, optional}},
       "boolean | null"},
      // Files only where the user pointed a dialog during this run.
      {"fs.read_text_file", K::Service, M::Inline, {{"path", A::String}}, "string"},
      {"fs.read_file", K::Service, M::Inline, {{"path", A::String}}, "string"},
      {"fs.write_text_file", K::Service, M::Inline, {{"path", A::String}, {"contents", A::String}}, "null"},
      {"fs.write_file", K::Service, M::Inline, {{"path", A::String}, {"data", A::Bytes}}, "null"},
      {"notification.is_permission_granted", K::Service, M::Inline, {}, "boolean"},
      {"notification.request_permission", K::Service, M::Inline, {}, "string"},
      {"notification.notify", K::Service, M::Inline, {{"title", A::String, optional}, {"body", A::String, optional}}, "null"},
      {"process.exit", K::Service, M::Inline, {}, "null"},
      {"process.restart", K::Service, M::Inline, {}, "null"},
      {"opener.open_url", K::Service, M::Inline, {{"url", A::String}}, "null"},
      // The updater waits for the network.
      {"updater.status", K::Service, M::Apart, {}, "Partial<UpdaterStatusAnswer> | null"},
      {"updater.check", K::Service, M::Apart, {{"timeout", A::Number, optional}}, "UpdaterAnswer | null"},
      {"updater.download", K::Service, M::Apart, {}, "null"},
      {"updater.download_and_install", K::Service, M::Apart, {}, "null"},
      {"updater.install", K::Service, M::Apart, {}, "null"},
      {"window.take_opened_files", K::Service, M::Inline, {}, "string[]"},
  };
  return rows;
}

// Compares whole names, case included, and walks the table from the top, so the first of two rows
// with one name would win. An unknown name gives null.
const CallSpec* find_call(std::string_view name) {
  for (const auto& row : calls()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Finds a service call from its two parts: "dialog" and "open" give "dialog.open". The joined name
// has a dot in it, so a command such as "list_canvases" cannot be reached this way.
const CallSpec* find_service_call(std::string_view service, std::string_view command) {
  // The service has to end at the first dot of the full name. Otherwise "a.b" with "c" and "a"
  // with "b.c" would both mean "a.b.c".
  if (service.find('.') != std::string_view::npos) return nullptr;
  // The joined string is gone after this statement, which does no harm: the result points at a row
  // of the table, not into the name.
  const CallSpec* row = find_call(std::string(service) + "." + std::string(command));
  return row && row->is_service() ? row : nullptr;
}

// Names the type in plain words, where typescript_type gives the form for the client. Neither
// switch has a default, so a compiler that warns about unhandled enumerators points at both when
// an ArgType is added.
std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::StringOrNull: return "string or null";
    case ArgType::Integer: return "integer";
    case ArgType::Number: return "number";
    case ArgType::Boolean: return "boolean";
    case ArgType::Array: return "array";
    case ArgType::StringArray: return "array of strings";
    case ArgType::Any: return "any JSON value";
    case ArgType::SavedLibrary: return "library object";
    case ArgType::DbConfig: return "database setting object";
    case ArgType::ImageFiles: return "array of picture files";
    case ArgType::Bytes: return "array of bytes";
    case ArgType::FileFilters: return "array of file filters";
  }
  // Reached only by a value without a case above; it gets the least specific wording.
  return "any JSON value";
}

namespace {

std::string_view typescript_type(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::StringOrNull: return "string | null";
    // TypeScript has one type for numbers, so the client's types do not show that an Integer must
    // be whole.
    case ArgType::Integer:
    case ArgType::Number: return "number";
    case ArgType::Boolean: return "boolean";
    case ArgType::Array: return "unknown[]";
    case ArgType::StringArray: return "string[]";
    case ArgType::Any: return "unknown";
    case ArgType::SavedLibrary: return "Record<string, unknown>";
    case ArgType::DbConfig: return "DbConfig";
    case ArgType::ImageFiles: return "WireFile[]";
    case ArgType::Bytes: return "number[]";
    case ArgType::FileFilters: return "FileFilter[]";
  }
  return "unknown";
}

// Appends one line for each row of the wanted group. The row load_canvas becomes "load_canvas: {
// args: { id: string }; answer: RawRecord | null };", indented by two spaces.
void write_rows(std::string& out, bool services) {
  for (const auto& row : calls()) {
    if (row.is_service() != services) continue;
    out += "  ";
    // A name with a dot is not a valid bare key in TypeScript, so service names are written as
    // quoted strings.
    if (services) out += json::quote(row.name);
    else out += row.name;
    // Without arguments the line goes on to "{ [key: string]: never }", an object type that lets
    // no member in. A bare "{}" would accept nearly any value.
    out += row.args.empty() ? ": { args: { [key: string]: " : ": { args: {";
    bool first = true;
    for (const auto& arg : row.args) {
      // The separator goes before each argument, so none is left over at the end: create_canvas
      // gives "{ title: string; folder_id?: string | null }".
      out += first ? " " : "; ";
      first = false;
      out += arg.key;
      out += arg.optional ? "?: " : ": ";
      out += typescript_type(arg.type);
    }
    // `first` is still true only when the loop found no arguments, so this closes whichever of the
    // two forms was begun above.
    out += first ? "never }" : " }";
    out += "; answer: ";
    out += row.answer;
    out += " };\n";
  }
}

}  // namespace

// Only builds the text and touches no file. The header and the imports are fixed text, while the
// members of both interfaces come from the table.
std::string typescript_client() {
  std::string out =
      "// Every call into the desktop host with its arguments and answer, written\n"
      "// from the host's call registry (host/registry.cpp) by the test that keeps\n"
      "// the two equal: run it with SKEVO_WRITE_CLIENT=1 to write this file anew.\n"
      "\n"
      "import type {\n"
      "  DatabaseBackup, DatabaseInfo, DbConfig, FileFilter, FolderRecord, PreviewRecord, RawRecord, SyncReports, SyncRun,\n"
      "  SyncState, UpdaterAnswer, UpdaterStatusAnswer, WireFile,\n"
      "} from \"./wire\";\n"
      "\n"
      "export interface HostCommands {\n";
  // Two passes with opposite flags put each row into exactly one interface, so commands and
  // services may stand in any order in the table.
  write_rows(out, false);
  out += "}\n\nexport interface HostServices {\n";
  write_rows(out, true);
  out += "}\n";
  return out;
}

}  // namespace skevo
