// Folders through the command table: a tree of any depth that never loops,
// drawings moved in and out, and a folder's whole tree going to the trash
// and coming back together.

#include <gtest/gtest.h>

#include <simdjson.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/command_test_support.hpp"

namespace skevo {
namespace {

using testing::CommandTest;

// Runs the folder commands by name with JSON arguments and checks both their answers and the rows
// they leave in the database. The helpers build the JSON for the usual setup and pick the new id
// out of the answer, so a test can nest folders and move drawings by id. tree() and
// listed_titles() turn a listing into one line of text that is compared whole, so a wrong order,
// parent or count fails the test. Listings share one parser: finish reading one before asking for
// the next.
class Folders : public CommandTest {
 protected:
  // The 6 skipped characters are the key with its quotes, the colon and the value's opening quote.
  // A key such as folder_id does not match, because the searched text begins with a quote.
  std::string id_in(const std::string& answer) {
    auto start = answer.find(R"("id":")") + 6;
    return answer.substr(start, answer.find('"', start) - start);
  }
  // An empty parent is sent as JSON null, not left out, because create_folder requires parent_id.
  // Names go in unescaped, so they must hold no quotes or backslashes.
  std::string folder(const std::string& name, const std::string& parent = "") {
    std::string parent_json = parent.empty() ? "null" : "\"" + parent + "\"";
    return id_in(ok("create_folder", R"({"name":")" + name + R"(","parent_id":)" + parent_json + "}"));
  }
  std::string drawing(const std::string& title) { return id_in(ok("create_canvas", R"({"title":")" + title + R"("})")); }
  // Both arguments are raw JSON: ids is a comma-separated run of quoted ids without brackets, and
  // folder_id is a quoted id, or null for the top.
  void move(const std::string& ids, const std::string& folder_id) {
    ok("move_canvases", R"({"ids":[)" + ids + R"(],"folder_id":)" + folder_id + "}");
  }
  // "name:parent name:count" of every listed folder, by name.
  simdjson::dom::array list(const std::string& command) {
    texts.push_back(ok(command));
    // The array points into the parser's document, which the next parse overwrites.
    return parser.parse(texts.back()).get_array().value();
  }
  static std::string text(simdjson::dom::element e) { return std::string(e.get_string().value()); }
  std::string tree() {
    std::string out;
    std::map<std::string, std::string> names;
    auto folders = list("list_folders");
    // Names are gathered first because a child can be listed before its parent, as Client A is
    // before Work.
    for (auto f : folders) names[text(f["id"])] = text(f["name"]);
    for (auto f : folders) {
      out += text(f["name"]) + ":" + (f["parent_id"].is_null() ? "-" : names[text(f["parent_id"])]) + ":" +
             std::to_string(f["drawing_count"].get_int64().value()) + " ";
    }
    return out;
  }
  std::string listed_titles() {
    std::string out;
    for (auto c : list("list_canvas_summaries")) out += text(c["title"]) + " ";
    return out;
  }
  simdjson::dom::parser parser;
  std::vector<std::string> texts;
};

TEST_F(Folders, NestToAnyDepthAndCountTheirDrawings) {
  // The outer spaces are trimmed: the tree below expects plain Work.
  std::string work = folder("  Work  ");
  std::string client = folder("Client A", work);
  std::string talks = folder("Talks");
  std::string deep = folder("Deep", client);
  std::string a = drawing("A"), b = drawing("B"), c = drawing("C");
  move("\"" + a + "\",\"" + b + "\"", "\"" + client + "\"");
  move("\"" + c + "\"", "\"" + deep + "\"");
  // Counts cover a folder's own drawings, not those deeper down: Client A has A and B, Deep has C,
  // and Work counts 0 although all three lie beneath it.
  EXPECT_EQ(tree(), "Client A:Work:2 Deep:Client A:1 Talks:-:0 Work:-:0 ");
  // Summaries name each drawing's folder; a drawing at the top has none.
  std::string d = drawing("D");
  for (auto s : list("list_canvas_summaries")) {
    if (text(s["id"]) == d) EXPECT_TRUE(s["folder_id"].is_null());
    if (text(s["id"]) == a) EXPECT_EQ(text(s["folder_id"]), client);
  }
  // A drawing made in a folder; a folder that is not there is refused.
  std::string made = id_in(ok("create_canvas", R"({"title":"E","folder_id":")" + talks + R"("})"));
  EXPECT_EQ(scalar("SELECT folder_id FROM canvases WHERE id = '" + made + "'"), talks);
  EXPECT_EQ(err("create_canvas", R"({"title":"F","folder_id":"f_gone"})"), "no folder with id f_gone");
  ok("move_canvases", R"({"ids":[")" + made + R"("],"folder_id":null})");
  // A copy goes beside the original.
  std::string copy = id_in(ok("duplicate_canvas", R"({"id":")" + c + R"("})"));
  EXPECT_EQ(scalar("SELECT folder_id FROM canvases WHERE id = '" + copy + "'"), deep);

  ok("rename_folder", R"({"id":")" + talks + R"(","name":"Conference talks"})");
  move("\"" + a + "\"", "null");
  // A went to the top, leaving B in Client A; Deep holds C and its copy; E has left the renamed
  // folder. The new name also puts that folder ahead of Deep.
  EXPECT_EQ(tree(), "Client A:Work:1 Conference talks:-:0 Deep:Client A:2 Work:-:0 ");
}

TEST_F(Folders, RefuseLoopsUnknownFoldersAndEmptyNamesAndChangeNothingThen) {
  std::string work = folder("Work");
  std::string client = folder("Client", work);
  std::string deep = folder("Deep", client);
  std::string a = drawing("A");
  std::string before = tree();
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  // The cases run one after another on the same data, so no refusal may change it. The second puts
  // Work two levels beneath itself, which a check of the direct parent alone would miss.
  const Case cases[] = {
      {"move_folder", R"({"id":")" + work + R"(","parent_id":")" + work + R"("})",
       "a folder cannot be moved into itself or a folder inside it"},
      {"move_folder", R"({"id":")" + work + R"(","parent_id":")" + deep + R"("})",
       "a folder cannot be moved into itself or a folder inside it"},
      {"move_folder", R"({"id":"f_gone","parent_id":null})", "no folder with id f_gone"},
      {"create_folder", R"({"name":"x","parent_id":"f_gone"})", "no folder with id f_gone"},
      {"create_folder", R"({"name":" \t ","parent_id":null})", "a folder needs a name"},
      {"rename_folder", R"({"id":")" + work + R"(","name":""})", "a folder needs a name"},
      {"rename_folder", R"({"id":"f_gone","name":"x"})", "no folder with id f_gone"},
      // One unknown drawing among them: none is moved.
      {"move_canvases", R"({"ids":[")" + a + R"(","c_gone"],"folder_id":")" + deep + R"("})", "no drawing with id c_gone"},
      {"move_canvases", R"({"ids":[")" + a + R"("],"folder_id":"f_gone"})", "no folder with id f_gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.command << " " << c.args;
  // Leaving parent_id out is an error, not another way to say the top, which takes an explicit
  // null.
  EXPECT_NE(err("create_folder", R"({"name":"x"})").find("missing required key parent_id"), std::string::npos);
  EXPECT_EQ(tree(), before);
  // A is a valid id named ahead of c_gone, so moving drawings one by one without undoing would
  // leave a row here.
  EXPECT_EQ(scalar("SELECT count(*) FROM canvases WHERE folder_id IS NOT NULL"), "0");

  // Up and out is fine.
  ok("move_folder", R"({"id":")" + deep + R"(","parent_id":null})");
  // This same move was refused above; it works now because Deep was first taken out of Work.
  // Client stays in Work, giving the chain Deep, Work, Client.
  ok("move_folder", R"({"id":")" + work + R"(","parent_id":")" + deep + R"("})");
  EXPECT_EQ(tree(), "Client:Work:0 Deep:-:0 Work:Deep:0 ");
}

TEST_F(Folders, GoToTheTrashWithEverythingInThemAndComeBackTogether) {
  std::string work = folder("Work");
  std::string client = folder("Client", work);
  std::string other = folder("Other");
  std::string a = drawing("A"), b = drawing("B"), c = drawing("C"), loose = drawing("Loose");
  move("\"" + a + "\"", "\"" + work + "\"");
  move("\"" + b + "\",\"" + c + "\"", "\"" + client + "\"");
  // Trashed before the folder: it stays in the trash when the folder comes back.
  ok("trash_canvas", R"({"id":")" + c + R"("})");

  ok("trash_folder", R"({"id":")" + work + R"("})");
  EXPECT_EQ(tree(), "Other:-:0 ");
  EXPECT_EQ(listed_titles(), "Loose ");
  auto trashed = list("list_trashed_folders");
  ASSERT_EQ(trashed.size(), 1u);  // the folder itself, not the one inside it
  EXPECT_EQ(text(trashed.at(0)["name"]), "Work");
  // Unlike in list_folders, this count takes in the whole tree: A from Work and B from Client. C
  // was trashed on its own earlier and is not counted.
  EXPECT_EQ(trashed.at(0)["drawing_count"].get_int64().value(), 2);

  ok("restore_folder", R"({"id":")" + work + R"("})");
  EXPECT_EQ(tree(), "Client:Work:1 Other:-:0 Work:-:1 ");
  EXPECT_EQ(scalar("SELECT group_concat(title) FROM (SELECT title FROM canvases WHERE deleted_at IS NOT NULL)"), "C");

  // A drawing restored on its own while its folder is in the trash comes back at the top.
  ok("trash_folder", R"({"id":")" + client + R"("})");
  ok("restore_canvas", R"({"id":")" + b + R"("})");
  // quote() turns SQL NULL into the text NULL, so it cannot be mistaken for an empty string.
  EXPECT_EQ(scalar("SELECT quote(folder_id) FROM canvases WHERE id = '" + b + "'"), "NULL");
  // A folder whose parent is in the trash comes back at the top.
  ok("trash_folder", R"({"id":")" + work + R"("})");
  ok("restore_folder", R"({"id":")" + client + R"("})");
  // Client counts 0 because B now lies at the top and C is still in the trash; Work stays trashed
  // with A.
  EXPECT_EQ(tree(), "Client:-:0 Other:-:0 ");
  // Other is not in the trash, so restoring it is answered as if its id were unknown.
  EXPECT_EQ(err("restore_folder", R"({"id":")" + other + R"("})"), "no folder with id " + other);

  // Emptying the trash takes the folders in it too.
  ok("empty_trash");
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM (SELECT name FROM folders ORDER BY name)"), "Client,Other");
  EXPECT_EQ(ok("list_trashed_folders"), "[]");
}

// A folder of files taken in headless: its tree, its scene files with their
// pictures, and what is left out with why.
TEST_F(Folders, AFolderOfFilesComesInAsFoldersOfDrawings) {
  namespace fs = std::filesystem;
  fs::path top = root / "Trip";
  fs::create_directories(top / "Day 1");
  const std::string picture =
      R"({"id":"pic1","mimeType":"image/png","dataURL":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==","created":1})";
  testing::write_text(top / "map.excalidraw",
                      R"({"type":"excalidraw","version":2,"elements":[{"id":"r1","type":"rectangle","version":1}],)"
                      R"("appState":{"viewBackgroundColor":"#fff","theme":"dark"}})");
  // A .json file is taken as a drawing too, here without version or appState. Its image element
  // finds its picture through the key pic1 in files.
  testing::write_text(top / "Day 1" / "board.json",
                      R"({"type":"excalidraw","elements":[{"id":"i1","type":"image","fileId":"pic1","version":1}],)"
                      R"("files":{"pic1":)" + picture + "}}");
  testing::write_text(top / "notes.txt", "not a drawing");
  testing::write_text(top / "broken.excalidraw", "{ nope");
  testing::write_text(top / "shot.png", "png bytes");
  std::string work = folder("Work");

  std::string answer = ok("import_folder", R"({"path":")" + top.string() + R"(","folder_id":")" + work + R"("})");
  // The chosen folder becomes a folder itself, so Trip and Day 1 make 2. Skipped paths start at
  // Trip, and comparing the whole answer also fixes their order.
  EXPECT_EQ(answer,
            R"({"drawings":2,"folders":2,"skipped":[)"
            R"({"path":"Trip/broken.excalidraw","reason":"Invalid Excalidraw file structure."},)"
            R"({"path":"Trip/notes.txt","reason":"not a drawing file"},)"
            R"({"path":"Trip/shot.png","reason":"a picture: the scene a picture carries is read by the app's own import"}]})");
  EXPECT_EQ(tree(), "Day 1:Trip:1 Trip:Work:1 Work:-:0 ");
  // The title is the file name without its extension, and theme is dropped from the stored app
  // state.
  EXPECT_EQ(scalar("SELECT app_state FROM canvases WHERE title = 'map'"), R"({"viewBackgroundColor":"#fff"})");
  EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE id = 'pic1'"), "1");
  EXPECT_EQ(err("import_folder", R"({"path":")" + (root / "nowhere").string() + R"("})"), "no folder at " + (root / "nowhere").string());
}

}  // namespace
}  // namespace skevo
