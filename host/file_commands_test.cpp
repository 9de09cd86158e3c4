// Pictures of drawings through the commands: stored once, loaded in the
// editor's form, hostile input refused whole, and kept while a drawing uses
// them.

#include <gtest/gtest.h>

#include "host/command_test_support.hpp"
#include "store/files.hpp"

namespace skevo {
namespace {

using testing::CommandTest;

// A 1x1 PNG, and its base64.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Builds a picture in the member order that load_files answers with, so the same text serves as
// input and as expected output. An empty url stands for the small PNG under the given type. The
// created value is pasted in unquoted, which lets a test pass something that is not a number.
std::string file_json(const std::string& id, const std::string& type = "image/png", const std::string& url = "",
                      const std::string& created = "1700000000000") {
  std::string data_url = url.empty() ? "data:" + type + ";base64," + kPng : url;
  return R"({"id":")" + id + R"(","mimeType":")" + type + R"(","dataURL":")" + data_url + R"(","created":)" + created +
         "}";
}

class FileCommands : public CommandTest {
 protected:
  std::string create(const std::string& title) {
    std::string answer = ok("create_canvas", R"({"title":")" + title + R"("})");
    // Returns the new canvas's id: it starts after the 7 characters {"id":" and runs to the next
    // quote.
    return answer.substr(7, answer.find('"', 7) - 7);
  }
  void save(const std::string& canvas, const std::vector<std::string>& file_ids) {
    std::string elements = "[";
    for (const auto& id : file_ids) {
      // The text starts as the single character "[", so a comma is added before every element but
      // the first. An empty list gives "[]", a drawing without pictures.
      if (elements.size() > 1) elements += ',';
      elements += R"({"fileId":")" + id + R"(","id":"img-)" + id + R"(","type":"image"})";
    }
    elements += "]";
    ok("save_canvas", R"({"id":")" + canvas + R"(","elements":)" + elements + R"(,"appState":{}})");
  }
  // group_concat over no rows is NULL, which coalesce turns into an empty text; the inner ORDER BY
  // keeps the ids in a fixed order for comparing.
  std::string stored() { return scalar("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM files ORDER BY id)"); }
};

TEST_F(FileCommands, PicturesAreStoredOnceAsBytesAndLoadedInTheEditorsForm) {
  // Ids that are not stored come back in the order asked, each once even when repeated.
  EXPECT_EQ(ok("missing_files", R"({"ids":["a","b","a"]})"), R"(["a","b"])");
  ok("save_files", "{\"files\":[" + file_json("a") + "," + file_json("a") + "]}");
  // The 96 base64 characters end in two padding signs, so they decode to 96 / 4 * 3 - 2 = 70
  // bytes. The blob holds those bytes and not the data URL.
  EXPECT_EQ(scalar("SELECT typeof(data) || ' ' || size || ' ' || length(data) || ' ' || mime_type FROM files"),
            "blob 70 70 image/png");
  EXPECT_EQ(ok("missing_files", R"({"ids":["a","b"]})"), R"(["b"])");
  // The unknown id is left out without an error, and the repeated one is answered once.
  EXPECT_EQ(ok("load_files", R"({"ids":["b","a","a"]})"), "[" + file_json("a") + "]");
  EXPECT_EQ(ok("load_files", R"({"ids":[]})"), "[]");
  // A picture already stored is not written again.
  ok("save_files", "{\"files\":[" + file_json("a", "image/png", "", "5") + "]}");
  // The second save carried 5 as its created value; the first one is still there, so the stored
  // row was not replaced.
  EXPECT_EQ(scalar("SELECT created FROM files"), "1700000000000");
}

TEST_F(FileCommands, HostileFilesAreRefusedWholeAndNothingIsStored) {
  // 4194304 / 3 + 2 gives 1398103 groups of four characters, which decode to 4194309 bytes, five
  // more than 4 MB. The base64 is well formed, so size is the only reason to refuse it.
  std::string big = "data:image/png;base64," + std::string(((4u << 20) / 3 + 2) * 4, 'A');
  struct Case {
    std::string files;
    std::string reason;
  };
  // Files are counted from 1 in the errors. The type is checked both in mimeType and inside the
  // data URL, and base64 whose length is not a multiple of four counts as malformed.
  const Case cases[] = {
      {"{}", "expected an array"},
      {"[7]", "file 1: expected an object {id, mimeType, dataURL, created}"},
      {"[" + file_json("ok") + "," + file_json("x", "text/html") + "]",
       "file 2: member `mimeType`: expected an image type the editor accepts (image/svg+xml, image/png, image/jpeg, "
       "image/gif, image/webp, image/bmp, image/x-icon, image/avif, image/jfif)"},
      {"[" + file_json("x", "image/png", "https://example.com/a.png") + "]",
       "file 1: member `dataURL`: expected a data URL (data:<image type>;base64,...)"},
      {"[" + file_json("x", "image/png", "data:image/png,rawbytes") + "]",
       "file 1: member `dataURL`: expected a base64 data URL (data:<image type>;base64,...)"},
      {"[" + file_json("x", "image/png", "data:text/html;base64,PGI+") + "]",
       "file 1: member `dataURL`: the data URL's type is not an image type the editor accepts"},
      {"[" + file_json("x", "image/png", "data:image/png;base64,@@@@") + "]",
       "file 1: member `dataURL`: the data URL's base64 is malformed"},
      {"[" + file_json("x", "image/png", "data:image/png;base64,iVBORw0KGgo") + "]",
       "file 1: member `dataURL`: the data URL's base64 is malformed"},
      {"[" + file_json("x", "image/png", big) + "]",
       "file 1: member `dataURL`: the picture is larger than the editor's limit of 4 MB"},
      {"[" + file_json("") + "]", "file 1: member `id`: expected a file id (1 to 200 characters)"},
      {"[" + file_json("x", "image/png", "", "\"soon\"") + "]", "file 1: member `created`: expected a number"},
      {R"([{"id":"x","mimeType":"image/png","created":1}])", "file 1: missing member `dataURL`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err("save_files", "{\"files\":" + c.files + "}"),
              "invalid args `files` for command `save_files`: " + c.reason);
  }
  // One case had a good file before the bad one; it is not stored either, so a call is checked as
  // a whole before anything is written.
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(err("load_files", R"({"ids":["a",1]})"),
            "invalid args `ids` for command `load_files`: expected an array of strings");
}

TEST_F(FileCommands, APictureStaysWhileAnyDrawingUsesIt) {
  // Pictures are saved ahead of the drawings that use them, so at this point none of the three has
  // a user.
  ok("save_files", "{\"files\":[" + file_json("shared") + "," + file_json("own") + "," + file_json("pending") + "]}");
  std::string first = create("First");
  std::string second = create("Second");
  save(first, {"shared", "own"});
  save(second, {"shared"});
  // "pending" is used by no saved drawing yet (its drawing's save is still to
  // come): saves of others leave it alone.
  EXPECT_EQ(stored(), "own,pending,shared");

  // Taken out of one drawing, a picture another uses stays.
  save(second, {});
  EXPECT_EQ(stored(), "own,pending,shared");
  save(second, {"shared"});
  ok("delete_canvas", R"({"id":")" + first + R"("})");
  // "own" was used by the deleted drawing alone and goes with it. "shared" has another user, and
  // "pending" has never had one, so it is not cleaned up here.
  EXPECT_EQ(stored(), "pending,shared");
  EXPECT_EQ(ok("load_files", R"({"ids":["shared"]})"), "[" + file_json("shared") + "]");

  // The drawing lets go, but its first version (made at its first save)
  // still shows the picture: it stays until the drawing goes for good.
  save(second, {"pending"});
  EXPECT_EQ(stored(), "pending,shared");
  ok("delete_canvas", R"({"id":")" + second + R"("})");
  // "pending" goes this time, because the last save had made it a picture of this drawing.
  EXPECT_EQ(stored(), "");
  // The rows linking drawings to pictures are gone too, so none is left pointing at a deleted
  // canvas.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvas_files"), "0");
}

TEST(FileReferences, OnlyMemberKeysCountAndEachOnce) {
  // A null fileId is skipped, and the ids come in order of first appearance.
  EXPECT_EQ(referenced_file_ids(R"([{"fileId":"a","id":"1"},{"fileId":"b"},{"fileId":null},{"fileId":"a"}])"),
            (std::vector<std::string>{"a", "b"}));
  // A text that merely contains the words is not a reference.
  EXPECT_EQ(referenced_file_ids(R"([{"text":"\"fileId\":\"x\""},{"fileId":"q\"r"}])"),
            (std::vector<std::string>{"q\"r"}));
}

}  // namespace
}  // namespace skevo
