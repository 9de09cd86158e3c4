/*
 * Carries out the commands that arrive as a name and a JSON text of arguments. dispatch looks the
 * name up twice, in the call table for its argument specs and in bodies() for its handler. run
 * then converts the arguments into Args and calls the handler, which reaches the store through
 * with_connection or with_reading, or works on the shared state directly. Sync runs lock the
 * connection step by step, so other commands can come in between. The sync schedule numbers the
 * receiving runs, tells save_canvas whether a drawing changed behind the page, and feeds
 * sync_wait.
 */
#include "host/commands.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/backups.hpp"
#include "store/canvases.hpp"
#include "store/db_location.hpp"
#include "store/files.hpp"
#include "store/folder_import.hpp"
#include "store/folders.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/json_reader.hpp"
#include "store/libraries.hpp"
#include "store/previews.hpp"
#include "store/search.hpp"
#include "store/sync.hpp"
#include "store/trash.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

// One converted argument; which member is filled depends on its ArgType.
struct Arg {
  // Set by run once the conversion succeeded. It tells an absent integer from a given 0, since
  // `number` is 0 in both cases.
  bool given = false;     // an optional argument the call gave
  std::string text;       // String: the unescaped text
  std::optional<std::string> maybe_text;  // StringOrNull
  // Filled for Number too, with the fraction dropped.
  std::int64_t number = 0;                // Integer
  bool flag = false;                      // Boolean
  // Bytes and FileFilters land here as well, unchecked. It is a view, so a handler that keeps the
  // text beyond the call must copy it.
  std::string_view json;  // Array, Any: canonical JSON, alive for the call
  std::vector<std::string> texts;  // StringArray
  SavedLibrary library;
  DbConfig config;
  std::vector<ImageFile> files;
};

// The converted arguments of a call, read by their keys.
class Args {
 public:
  // One value is made for each spec at the same index, so an argument the call left out still has
  // a readable, default Arg. The specs are held by reference and must outlive this object.
  explicit Args(const std::vector<ArgSpec>& specs) : specs_(specs), values_(specs.size()) {}

  // The argument of a key the row names; any other key is a fault of the
  // table itself.
  Arg& operator[](std::string_view key) {
    for (std::size_t i = 0; i < specs_.size(); ++i) {
      if (specs_[i].key == key) return values_[i];
    }
    // Thrown inside a handler, this is caught in dispatch and reaches the caller as a failed
    // answer.
    throw std::logic_error("the command reads an argument it does not name: " + std::string(key));
  }
  // The index is not checked; run takes it from the row's own specs, which have the same length as
  // the values.
  Arg& at(std::size_t index) { return values_[index]; }

 private:
  const std::vector<ArgSpec>& specs_;
  std::vector<Arg> values_;
};

using Handler = Answer (*)(CommandContext&, Args&);

// The body of one command of the registry, by its name.
struct Body {
  // Must be spelled as in the call table: dispatch needs the name in both places and otherwise
  // answers that the command has no body.
  std::string_view name;
  Handler handler;
};

// Data commands hold the connection lock for all of their statements.
template <class F>
Answer with_connection(CommandContext& context, F&& body) {
  // Held until the body returns, so several statements of one command are not mixed with those of
  // another. The status lock below is a temporary, let go before the body runs.
  auto connection = context.state.connection.lock();
  // With no database open there is nothing to read or write.
  if (auto problem = context.state.status.lock()->problem) return fail(*problem);
  return body(*connection);
}

// Read commands: on the reader connection where the caller keeps reads
// apart (the window), else on the one connection. A reader that cannot be
// opened leaves the read to the writer's connection.
template <class F>
Answer with_reading(CommandContext& context, F&& body) {
  // Without a separate reader, a read is treated like a write and waits for the one connection.
  if (!context.reads_apart) return with_connection(context, std::forward<F>(body));
  if (auto problem = context.state.status.lock()->problem) return fail(*problem);
  // The reader has a lock of its own, so a read does not wait for a command that holds the writing
  // connection.
  auto reader = context.state.reader.lock();
  std::string path = *context.state.current_path.lock();
  // The reader is kept between calls and belongs to one path. After a switch from a.db to b.db the
  // stored path no longer matches, and the next read opens b.db instead of reading from the old
  // file.
  if (!reader->connection || reader->path != path) {
    // Dropped before the new one is opened: if opening fails, no reader of the former database
    // stays behind, and the next read tries to open one again.
    reader->connection.reset();
    auto opened = open_reader(path);
    // The reader lock is still held while the connection lock is taken here. Code that needs both
    // must take them in this order, reader first, or two threads could wait for each other.
    if (!opened) return with_connection(context, std::forward<F>(body));
    reader->connection = std::move(*opened);
    reader->path = path;
  }
  return body(*reader->connection);
}

Answer dialog_answer(const Result<std::optional<std::string>>& chosen) {
  // There are three outcomes: a dialog that failed gives an error, one that ended without a choice
  // gives the JSON null, and a chosen path is quoted as a JSON string.
  if (!chosen) return fail(chosen.error());
  return *chosen ? json::quote(**chosen) : std::string("null");
}

FileDialogOptions database_dialog(const char* title, const char* proposed_name) {
  return {title, "SQLite Database", {"db", "sqlite", "sqlite3"}, proposed_name};
}

std::string host_name() {
  char name[256] = {};
  // A name cut to fit may come back without an end mark. The call is told of one byte less than
  // the zeroed array has, so the last byte stays zero and ends the text. A failure gives an empty
  // name.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Steps of a sync on the connection, each holding its lock for itself; a
// step after the database was switched, or once the app is closing, fails.
SyncDb sync_steps(CommandContext& c) {
  // The path is copied now, when the run starts, and compared in each step. The context is
  // captured by reference, so the returned function must not outlive it.
  return [&c, database = *c.state.current_path.lock()](const SyncStep& step) -> Result<bool> {
    if (c.state.closing) return fail("the app is closing");
    auto connection = c.state.connection.lock();
    if (auto problem = c.state.status.lock()->problem) return fail(*problem);
    // Checked after the connection is locked and before the step runs, so a step meant for the old
    // database does not start on the one opened since.
    if (*c.state.current_path.lock() != database) return fail("the database was changed during the sync");
    return step(*connection);
  };
}

// One run with the folder set: the database is backed up before the first
// run with a folder; a skipped file is logged with its reason.
// `receive` false sends this device's changes only (`sync_send`).
Answer sync_run(CommandContext& c, bool receive, std::int64_t run);

Answer sync_now(CommandContext& c, bool receive) {
  // One run at a time, numbered in that order for the window's page.
  static std::mutex running;
  // The mutex is shared by `sync_now`, `sync_send` and the scheduled runs. It is taken before
  // begin_run, because numbers handed out earlier could be in another order than the runs
  // themselves.
  std::lock_guard one_run(running);
  // Zero stands for a run that is not numbered: either there is no schedule or this device only
  // sends. The tests of `run` further on rely on it, and such a run is not reported to the
  // schedule.
  std::int64_t run = c.sync && receive ? c.sync->begin_run() : 0;
  Answer answer = sync_run(c, receive, run);
  // The text passed on is the result's JSON after a success and the plain error after a failure;
  // the flag before it tells which.
  if (run) c.sync->end_run(run, static_cast<bool>(answer), answer ? *answer : answer.error());
  return answer;
}

}  // namespace

void run_scheduled_sync(CommandContext& c) {
  // Stays false when the setting cannot be read or no database is open, so the run is started
  // anyway and its failure is passed to end_run.
  bool none = false;
  (void)with_connection(c, [&none](Connection& db) -> Answer {
    // Two layers are tested: the outer one says the setting was read, the inner one that a folder
    // is set. Only a successful read without a folder skips the run.
    auto folder = sync_folder(db);
    none = folder && !*folder;
    return std::string();
  });
  if (none) return;  // nothing to sync with; a failure to read the setting is the run's to report
  (void)sync_now(c, true);
}

namespace {

Answer sync_run(CommandContext& c, bool receive, std::int64_t run) {
  // Folder and backup need are read under one lock, so they belong together. The lock is let go
  // before the backup is made, as create_backup works on the whole state and not on this
  // connection.
  auto folder = with_connection(c, [](Connection& db) -> Answer {
    auto set = sync_folder(db);
    if (!set) return fail(set.error());
    if (!*set) return fail("no sync folder is set");
    auto backup = sync_needs_backup(db);
    if (!backup) return fail(backup.error());
    // An Answer carries a single text, so the backup need travels as a word before the path, such
    // as "backup /home/a b" or "folder /home/a b".
    return (*backup ? "backup " : "folder ") + **set;
  });
  if (!folder) return folder;
  if (folder->rfind("backup ", 0) == 0) {
    // A failed backup ends the run before anything is exchanged with the folder. The mark is not
    // set then, so the need for a backup is still there at the next run.
    if (auto made = create_backup(c.state); !made) return fail("no sync before a backup: " + made.error());
  }
  // Cuts at the first space, which is the one after the prefix word. Later spaces belong to the
  // path: "folder /home/a b" gives "/home/a b".
  std::string path = folder->substr(folder->find(' ') + 1);
  // Comes after the backup on purpose: marked earlier, a database whose backup failed would count
  // as backed up. It also runs when no backup was needed.
  auto marked = with_connection(c, [&](Connection& db) -> Answer {
    if (auto done = mark_sync_backed_up(db); !done) return fail(done.error());
    return std::string();
  });
  if (!marked) return marked;
  // Each step holds the connection only for itself, so that saves go on
  // while the folder is slow; a run whose database was switched meanwhile
  // stops.
  SyncDb with_db = sync_steps(c);
  SyncOptions options;
  // Set for numbered runs only. It records the run number for each drawing reported, which
  // save_canvas later compares with the last run the page took in.
  if (run) options.changed = [&c, run](const std::string& id) { c.sync->touched(id, run); };
  options.device_name = host_name();
  options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  auto counts = receive ? sync_with_folder(with_db, path, options) : send_to_folder(with_db, path, options);
  if (!counts) return fail(counts.error());
  // Devices by the names they give themselves, for the notices.
  std::map<std::string, std::string> names;
  // The folder is read again only when there is a kept drawing to name. A failure of that read
  // does not fail the finished sync; the short ids below take the place of the names.
  if (!counts->kept.empty()) {
    if (auto devices = sync_devices(with_db, path)) {
      // A device without a name goes by the first eight characters of its id, so "3f9a1c2b77" is
      // shown as "3f9a1c2b".
      for (const auto& device : *devices) names[device.id] = device.name.empty() ? device.id.substr(0, 8) : device.name;
    }
  }
  std::string text;
  json::Writer out(text);
  out.begin_object();
  // A run that only sends has nothing to say about incoming changes, so its answer is just the
  // count, such as {"written":3}. The keys of each object here are written in alphabetical order.
  if (receive) {
    out.key("applied").number(counts->applied);
    out.key("changed").begin_array();
    for (const auto& id : counts->changed) out.string(id);
    out.end_array();
    out.key("folders").boolean(counts->folders);
    out.key("kept").begin_array();
    for (const auto& kept : counts->kept) {
      // A device missing from the map, because the folder no longer lists it or could not be read,
      // falls back to its short id.
      auto name = names.find(kept.device);
      out.begin_object().key("device").string(name != names.end() ? name->second : kept.device.substr(0, 8));
      out.key("id").string(kept.id).key("title").string(kept.title).end_object();
    }
    out.end_array();
    out.key("libraries").boolean(counts->libraries);
  }
  out.key("written").number(counts->written).end_object();
  return text;
}

// The folder, this device and the devices seen there, for the settings.
// The devices are read from the folder with the connection let go: a slow
// folder holds up no other command.
Answer sync_state_json(CommandContext& c) {
  std::optional<std::string> folder;
  std::string me;
  std::int64_t waiting = 0;
  SyncProblems problems;
  SyncDb with_db = sync_steps(c);
  // The values from the database are read in one step, so they come from the same database under a
  // single lock. They leave through the captured variables; the returned true only says that the
  // step succeeded.
  auto read = with_db([&](Connection& db) -> Result<bool> {
    auto set = sync_folder(db);
    if (!set) return fail(set.error());
    folder = *set;
    auto id = sync_device_id(db);
    if (!id) return fail(id.error());
    me = *id;
    auto count = sync_waiting(db);
    if (!count) return fail(count.error());
    waiting = *count;
    auto found = sync_problems(db);
    if (!found) return fail(found.error());
    problems = std::move(*found);
    return true;
  });
  if (!read) return fail(read.error());
  std::string text;
  json::Writer out(text);
  out.begin_object().key("device").string(me).key("devices").begin_array();
  std::map<std::string, std::string> names;
  if (folder) {
    // Done outside the step above. sync_devices gets the step function, so it can take the
    // connection for the moments it needs it. Unlike in sync_run, a failure here fails the whole
    // answer.
    auto devices = sync_devices(with_db, *folder);
    if (!devices) return fail(devices.error());
    for (const auto& d : *devices) {
      out.begin_object().key("applied").number(d.applied).key("id").string(d.id);
      // An empty time is sent as null, so the page can tell a device without a recorded sync by
      // the type alone.
      out.key("last_sync").string_or_null(d.last_sync.empty() ? std::nullopt : std::optional<std::string_view>(d.last_sync));
      out.key("name").string(d.name).key("self").boolean(d.self).key("waiting").number(d.waiting).end_object();
      names[d.id] = d.name.empty() ? d.id.substr(0, 8) : d.name;
    }
  }
  // Problems can speak of a device the folder does not list. It then goes by the first eight
  // characters of its id, or by the whole id if that is shorter.
  auto name_of = [&names](const std::string& id) {
    auto it = names.find(id);
    return it != names.end() ? it->second : id.substr(0, 8);
  };
  out.end_array().key("folder").string_or_null(folder);
  // What stands in the way, for the settings to name.
  out.key("problems").begin_array();
  // Clock and waiting problems concern the exchange with the folder, so they are left out when
  // none is set, even if the database still holds them.
  if (folder && problems.clock_ahead_device) {
    out.begin_object().key("device").string(name_of(*problems.clock_ahead_device)).key("kind").string("clock")
        .key("stamp").string(problems.clock_ahead_stamp).end_object();
  }
  if (folder) {
    for (const auto& wait : problems.waits) {
      out.begin_object().key("device").string(name_of(wait.device)).key("file").string(wait.file).key("kind").string("waiting")
          .key("reason").string(wait.reason).key("since").string(wait.since).end_object();
    }
  }
  // Reported without a folder too. The map of names is empty in that case, so the previous device
  // appears by its short id.
  if (problems.previous_device) {
    out.begin_object().key("at").string(problems.became_at).key("kind").string("new_device")
        .key("previous").string(name_of(*problems.previous_device)).key("reason").string(problems.became_reason).end_object();
  }
  out.end_array().key("waiting").number(waiting).end_object();
  return text;
}

const std::vector<Body>& bodies() {
  // Built once, on first use, and then shared by all threads without change. The lambdas must not
  // capture anything, or they would no longer convert to the plain function pointer in Body; what
  // they need comes in through the context and the arguments. Rows that write use with_connection,
  // since with_reading may hand them the reader.
  static const std::vector<Body> rows = {
      {"list_canvases",
       [](CommandContext& c, Args&) { return with_reading(c, [](Connection& db) { return list_canvases(db); }); }},
      {"list_canvas_summaries",
       [](CommandContext& c, Args&) {
         return with_reading(c, [](Connection& db) { return list_canvas_summaries(db); });
       }},
      {"load_canvas",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return load_canvas(db, a["id"].text); });
       }},
      {"create_canvas",
       [](CommandContext& c, Args& a) {
         // An absent folder_id and an explicit null look the same here: both leave maybe_text
         // empty.
         return with_connection(c, [&](Connection& db) { return create_canvas(db, a["title"].text, a["folder_id"].maybe_text); });
       }},
      {"save_canvas",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) -> Answer {
           // A sync run changed the drawing after the page last took it in
           // (it says which run it took in last): both are kept. The run
           // tells of each drawing in the step that writes it, so under
           // this same lock.
           const std::string& id = a["id"].text;
           // If the page last took in run 4 and run 6 changed this drawing, 6 > 4 and the two are
           // merged. With `synced` at 6 the page has seen that change and its elements are stored
           // as sent. A call without `synced` is not compared at all.
           if (c.sync && a["synced"].given && c.sync->last_run_of(id) > a["synced"].number) {
             auto stored = canvas_elements(db, id);
             if (!stored) return fail(stored.error());
             // With no stored elements there is nothing to merge, and the plain save below decides
             // what happens.
             if (*stored) {
               auto merged = merged_elements(**stored, a["elements"].json);
               if (!merged) return fail("refused: " + merged.error());
               // Only the elements are merged; the appState is taken from the page as it is.
               return save_canvas(db, id, *merged, a["appState"].json);
             }
           }
           return save_canvas(db, id, a["elements"].json, a["appState"].json);
         });
       }},
      {"update_canvas_title",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return update_canvas_title(db, a["id"].text, a["title"].text); });
       }},
      {"delete_canvas",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return delete_canvas(db, a["id"].text); });
       }},
      {"set_canvas_pinned",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return set_canvas_pinned(db, a["id"].text, a["pinned"].flag); });
       }},
      {"duplicate_canvas",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return duplicate_canvas(db, a["id"].text); });
       }},
      {"save_canvas_preview",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return save_canvas_preview(db, a["id"].text, a["image"].text); });
       }},
      {"load_canvas_previews",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return load_canvas_previews(db, a["ids"].texts); });
       }},
      {"search_canvases",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return search_canvases(db, a["query"].text); });
       }},
      {"trash_canvas",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return trash_canvas(db, a["id"].text); });
       }},
      {"restore_canvas",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return restore_canvas(db, a["id"].text); });
       }},
      {"list_trashed_canvases",
       [](CommandContext& c, Args&) {
         return with_reading(c, [](Connection& db) { return list_trashed_canvases(db); });
       }},
      {"empty_trash",
       [](CommandContext& c, Args&) { return with_connection(c, [](Connection& db) { return empty_trash(db); }); }},
      {"create_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return create_folder(db, a["name"].text, a["parent_id"].maybe_text); });
       }},
      {"rename_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return rename_folder(db, a["id"].text, a["name"].text); });
       }},
      {"move_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return move_folder(db, a["id"].text, a["parent_id"].maybe_text); });
       }},
      {"list_folders",
       [](CommandContext& c, Args&) { return with_reading(c, [](Connection& db) { return list_folders(db); }); }},
      {"move_canvases",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return move_canvases(db, a["ids"].texts, a["folder_id"].maybe_text); });
       }},
      {"trash_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return trash_folder(db, a["id"].text); });
       }},
      {"restore_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return restore_folder(db, a["id"].text); });
       }},
      {"list_trashed_folders",
       [](CommandContext& c, Args&) { return with_reading(c, [](Connection& db) { return list_trashed_folders(db); }); }},
      {"import_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return import_folder(db, a["path"].text, a["folder_id"].maybe_text); });
       }},
      {"list_canvas_versions",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return list_canvas_versions(db, a["id"].text); });
       }},
      {"load_canvas_version",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return load_canvas_version(db, a["id"].text, a["version_id"].number); });
       }},
      {"restore_canvas_version",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return restore_canvas_version(db, a["id"].text, a["version_id"].number); });
       }},
      {"save_canvas_version",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) {
           std::optional<std::string_view> name;
           // A view into the argument's own string, which lives until the handler returns. Without
           // a name the optional stays empty, which is not the same as an empty name.
           if (a["name"].maybe_text) name = *a["name"].maybe_text;
           return save_canvas_version(db, a["id"].text, name);
         });
       }},
      {"keep_canvas_version",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return keep_canvas_version(db, a["id"].text, a["reason"].text); });
       }},
      {"create_backup", [](CommandContext& c, Args&) { return create_backup(c.state); }},
      {"list_backups", [](CommandContext&, Args&) { return list_backups(); }},
      {"restore_backup",
       [](CommandContext& c, Args& a) { return restore_backup(c.state, a["path"].text); }},
      {"get_saved_libraries",
       [](CommandContext& c, Args&) {
         return with_connection(c, [](Connection& db) { return get_saved_libraries(db); });
       }},
      {"save_library",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return save_library(db, a["library"].library); });
       }},
      {"save_library_content",
       [](CommandContext& c, Args& a) {
         return with_connection(c,
                                [&](Connection& db) { return save_library_content(db, a["id"].text, a["itemNames"].json, a["items"].json); });
       }},
      {"remove_saved_library",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return remove_saved_library(db, a["id"].text); });
       }},
      {"get_user_library",
       [](CommandContext& c, Args&) { return with_connection(c, [](Connection& db) { return get_user_library(db); }); }},
      {"set_user_library",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return set_user_library(db, a["items"].json); });
       }},
      {"save_files",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return save_files(db, a["files"].files); });
       }},
      {"load_files",
       [](CommandContext& c, Args& a) {
         return with_reading(c, [&](Connection& db) { return load_files(db, a["ids"].texts); });
       }},
      {"missing_files",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) { return missing_files(db, a["ids"].texts); });
       }},
      {"set_sync_folder",
       [](CommandContext& c, Args& a) {
         return with_connection(c, [&](Connection& db) -> Answer {
           std::optional<std::string> folder;
           // Null, or no argument, passes on an empty optional in place of a path.
           if (a["folder"].maybe_text) folder = std::string(*a["folder"].maybe_text);
           if (auto done = set_sync_folder(db, folder); !done) return fail(done.error());
           return std::string("null");
         });
       }},
      {"choose_sync_folder",
       [](CommandContext& c, Args&) -> Answer {
         // Dialogs are absent where commands run without a window, as in the tests, so the pointer
         // is checked before use.
         if (!c.dialogs) return fail("choose_sync_folder needs the application window");
         return dialog_answer(c.dialogs->open_folder({"Choose the Sync Folder", "", {}, ""}));
       }},
      {"sync_now", [](CommandContext& c, Args&) { return sync_now(c, true); }},
      {"sync_send", [](CommandContext& c, Args&) { return sync_now(c, false); }},
      {"get_sync_state", [](CommandContext& c, Args&) { return sync_state_json(c); }},
      {"sync_wait",
       [](CommandContext& c, Args& a) -> Answer {
         // The wait that follows can last twenty seconds. The handler holds no connection lock
         // during it, so saves and reads go on.
         if (!c.sync) return fail("sync_wait needs the application window");
         // The page asks again when the wait ends with nothing.
         auto reports = c.sync->wait_after(a["after"].number, std::chrono::seconds(20));
         std::string text;
         json::Writer out(text);
         out.begin_object().key("latest").number(reports.latest).key("missed").boolean(reports.missed);
         out.key("runs").begin_array();
         for (const auto& report : reports.runs) {
           // Exactly one of error and result is filled for a run; the other is null.
           out.begin_object().key("error").string_or_null(report.ok ? std::nullopt : std::optional<std::string_view>(report.text));
           out.key("result");
           // The text of a successful run is already the JSON object sync_run wrote. It goes in
           // raw, since writing it as a string would quote it a second time.
           if (report.ok) out.raw(report.text);
           else out.null();
           out.key("run").number(report.run).end_object();
         }
         out.end_array().end_object();
         return text;
       }},
      {"get_db_info", [](CommandContext& c, Args&) { return get_db_info(c.state); }},
      {"get_db_config", [](CommandContext&, Args&) { return get_db_config(); }},
      {"set_db_config",
       [](CommandContext& c, Args& a) { return set_db_config(c.state, a["config"].config); }},
      {"select_local_db_path",
       [](CommandContext& c, Args&) -> Answer {
         if (!c.dialogs) return fail("select_local_db_path needs the application window");
         return dialog_answer(c.dialogs->open_file(database_dialog("Choose Existing SQLite Database", "")));
       }},
      {"create_new_db_path",
       [](CommandContext& c, Args&) -> Answer {
         if (!c.dialogs) return fail("create_new_db_path needs the application window");
         return dialog_answer(c.dialogs->save_file(database_dialog("Create New SQLite Database", "skevo.db")));
       }},
  };
  return rows;
}

// The body of a command row, or null.
Handler body_of(std::string_view name) {
  // The name is compared with each row in turn; if a name stood in two rows, the first would win.
  for (const auto& body : bodies()) {
    if (body.name == name) return body.handler;
  }
  return nullptr;
}

// `value` is canonical JSON text; the reason of a failure is in plain words.
std::optional<std::string> convert(ArgType type, std::string_view value, Arg& arg) {
  // No value returned means success. Strings are copied into the argument, while raw JSON stays a
  // view into `value`, so the parsed fields behind it must live until the handler is done.
  json::Value reader(value);
  switch (type) {
    case ArgType::String: {
      auto text = reader.string();
      if (!text) return text.error();
      arg.text = std::move(*text);
      return std::nullopt;
    }
    case ArgType::StringOrNull: {
      auto text = reader.string_or_null();
      if (!text) return text.error();
      arg.maybe_text = std::move(*text);
      return std::nullopt;
    }
    case ArgType::Integer: {
      constexpr const char* kExpected = "expected a whole number";
      auto number = reader.number();
      // The number is cut to an integer and compared with itself: 3.5 becomes 3, which differs,
      // and is refused; 4.0 becomes 4 and passes.
      if (!number || *number != static_cast<double>(static_cast<std::int64_t>(*number))) return kExpected;
      arg.number = static_cast<std::int64_t>(*number);
      return std::nullopt;
    }
    case ArgType::Number: {
      auto number = reader.number();
      if (!number) return number.error();
      // Unlike Integer, a fraction is accepted here and cut toward zero, so 2.9 is kept as 2.
      arg.number = static_cast<std::int64_t>(*number);
      return std::nullopt;
    }
    case ArgType::Boolean:
      // Canonical JSON spells them one way.
      if (value != "true" && value != "false") return "expected true or false";
      arg.flag = value == "true";
      return std::nullopt;
    case ArgType::Array: {
      auto array = reader.array();
      if (!array) return array.error();
      arg.json = *array;
      return std::nullopt;
    }
    case ArgType::StringArray: {
      constexpr const char* kExpected = "expected an array of strings";
      // Makes sure the value is an array before its items are walked. One item that is not a
      // string refuses the whole argument; texts already collected do not matter, as the handler
      // is not called then.
      if (!reader.array()) return kExpected;
      for (std::string_view item : json::array_values(value)) {
        auto text = json::Value(item).string();
        if (!text) return kExpected;
        arg.texts.push_back(std::move(*text));
      }
      return std::nullopt;
    }
    case ArgType::Any:
    // Passed on without a check of their shape, so a handler that reads one of these must check it
    // itself.
    case ArgType::Bytes:
    case ArgType::FileFilters:
      arg.json = value;
      return std::nullopt;
    case ArgType::ImageFiles: {
      auto array = reader.array();
      if (!array) return array.error();
      auto files = image_files_from_json(*array);
      if (!files) return files.error();
      arg.files = std::move(*files);
      return std::nullopt;
    }
    case ArgType::SavedLibrary: {
      auto library = saved_library_from_json(value);
      if (!library) return library.error();
      arg.library = std::move(*library);
      return std::nullopt;
    }
    case ArgType::DbConfig: {
      auto config = db_config_from_json(value);
      if (!config) return config.error();
      arg.config = std::move(*config);
      return std::nullopt;
    }
  }
  // Reached only by a type without a case above; the call then fails instead of going on with an
  // unfilled argument.
  return "unknown argument type";
}

std::string args_error(const CallSpec& row, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(row.name) + "`: " + reason;
}

Answer run(CommandContext& context, const CallSpec& row, Handler handler, std::string_view args_json) {
  // A command without arguments may be called with an empty or blank text, which would not parse
  // as JSON; it is read as an object without keys.
  if (args_json.find_first_not_of(" \t\r\n") == std::string_view::npos) args_json = "{}";
  // Owned by this function until the handler has returned, which keeps the views in the converted
  // arguments valid.
  auto fields = json::parse_fields(args_json);
  if (!fields) return fail("invalid args for command `" + std::string(row.name) + "`: " + fields.error());

  // A payload that is not an object names no keys: every argument is missing.
  auto object = json::Object::of(*fields);
  Args args(row.args);
  for (std::size_t i = 0; i < row.args.size(); ++i) {
    // Goes by the row's specs and not by the keys of the payload, so a key the row does not name
    // is ignored. The first bad or missing argument ends the call before the handler runs.
    const ArgSpec& spec = row.args[i];
    auto found = object.find(spec.key);
    // The argument keeps its defaults and `given` stays false. A key that is present with null
    // counts as found and goes through convert.
    if (!found && spec.optional) continue;
    if (!found) {
      return fail(args_error(row, spec.key,
                             "command " + std::string(row.name) + " missing required key " + std::string(spec.key)));
    }
    if (auto err = convert(spec.type, found->text(), args.at(i))) return fail(args_error(row, spec.key, *err));
    args.at(i).given = true;
  }
  Answer answer = handler(context, args);
  // A write brings the next sync forward.
  if (answer && context.sync && row.mode == CommandMode::Inline) context.sync->changed();
  return answer;
}

}  // namespace

Answer dispatch(CommandContext& context, std::string_view name, std::string_view args_json) {
  const CallSpec* row = find_call(name);
  // A service row gets the same answer as an unknown name, because it is not run from here.
  if (!row || row->is_service()) return fail("Command " + std::string(name) + " not found");
  Handler handler = body_of(name);
  if (!handler) return fail("command " + std::string(name) + " has no body in this build");
  // Handlers and conversions may throw, for instance on an argument name the row lacks. Both
  // catches turn that into a failed Answer, so callers have one kind of failure to handle.
  try {
    return run(context, *row, handler, args_json);
  } catch (const std::exception& e) {
    return fail(std::string("command ") + std::string(name) + " failed: " + e.what());
  } catch (...) {
    return fail(std::string("command ") + std::string(name) + " failed");
  }
}

std::optional<CommandMode> command_mode(std::string_view name) {
  const CallSpec* row = find_call(name);
  // Empty for the same names dispatch answers with "not found", so a caller can tell them apart
  // before running anything.
  if (!row || row->is_service()) return std::nullopt;
  return row->mode;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  // Lists the rows of the call table without asking whether they have a handler; command_has_body
  // answers that for each name.
  for (const auto& row : calls()) {
    if (!row.is_service()) names.push_back(row.name);
  }
  return names;
}

// Looks at the handlers alone: true does not mean that the call table has a row of this name,
// which dispatch also needs.
bool command_has_body(std::string_view name) { return body_of(name) != nullptr; }

}  // namespace skevo
