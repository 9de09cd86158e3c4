/*
 * Runs the canvas commands by name with JSON arguments and checks their JSON answers, often
 * together with the rows they leave behind. ok gives the answer of a command that should succeed
 * and err the error text of one that should fail, while sql and scalar go straight to the
 * database, to look at what was stored or to act as another program writing to it. The store's
 * clock is a global setting: tick moves it on between writes whose order matters, and TearDown
 * hands it back. The Clock test needs no database and checks the time and id formats directly.
 */
#include "store/canvases.hpp"

#include <gtest/gtest.h>

#include "store/clock.hpp"
#include "host/command_test_support.hpp"

namespace skevo {
namespace {

using testing::CommandTest;
using std::chrono::system_clock;

class Canvases : public CommandTest {
 protected:
  // The clock set by tick outlives the fixture, so without this reset later tests in the same
  // process would run on it.
  void TearDown() override { set_clock_for_tests(std::nullopt); }

  // Moves the store's clock on, so that the next write is stamped later
  // than the last one.
  void tick() {
    // Timestamps are written to the millisecond, so a step of 5 ms is sure to give a different
    // text.
    clock_ += std::chrono::milliseconds(5);
    set_clock_for_tests(clock_);
  }

  // The title is pasted in as JSON, so callers pass it with its quotes: create(R"("A")").
  std::string create(const std::string& title) {
    std::string answer = ok("create_canvas", R"({"title":)" + title + "}");
    // The answer starts with {"id":" which is 7 characters, so the id runs from offset 7 to the
    // next quote. This relies on id being the first member.
    return answer.substr(7, answer.find('"', 7) - 7);
  }

 private:
  system_clock::time_point clock_ = system_clock::now();
};

TEST_F(Canvases, CreateAnswersTheNewRecordInMemberOrder) {
  std::string answer = ok("create_canvas", R"({"title":""})");
  std::string id = answer.substr(7, answer.find('"', 7) - 7);
  EXPECT_EQ(id.rfind("c_", 0), 0u);
  // The search starts at 2, past the "c_": everything after it must be a digit.
  EXPECT_EQ(id.find_first_not_of("0123456789", 2), std::string::npos);
  std::string at = scalar("SELECT created_at FROM canvases");
  // One stamp serves for both times. The members stand in the record's own order, unlike the keys
  // inside elements, which are sorted when saved.
  EXPECT_EQ(answer, R"({"id":")" + id + R"(","title":"","description":null,"created_at":")" + at +
                        R"(","updated_at":")" + at + R"(","elements":[],"app_state":{}})");
  EXPECT_EQ(ok("load_canvas", R"({"id":")" + id + R"("})"), answer);
}

TEST_F(Canvases, SaveStoresCanonicalJsonAndLoadAnswersIt) {
  std::string id = create(R"("Plan")");
  // The keys are given out of order on purpose. They are stored sorted, with nulls and empty
  // arrays kept. The argument is called appState, the column and the answer's member app_state.
  ok("save_canvas", R"({"id":")" + id +
                        R"(","elements":[{"type":"rectangle","id":"r1","x":1.5,"groupIds":[],"boundElements":null}],)"
                        R"("appState":{"zoom":{"value":1},"viewBackgroundColor":"#fff","gridSize":null}})");
  EXPECT_EQ(scalar("SELECT elements FROM canvases"),
            R"([{"boundElements":null,"groupIds":[],"id":"r1","type":"rectangle","x":1.5}])");
  EXPECT_EQ(scalar("SELECT app_state FROM canvases"), R"({"gridSize":null,"viewBackgroundColor":"#fff","zoom":{"value":1}})");
  std::string loaded = ok("load_canvas", R"({"id":")" + id + R"("})");
  EXPECT_NE(loaded.find(R"("elements":[{"boundElements":null,"groupIds":[],"id":"r1","type":"rectangle","x":1.5}],)"
                        R"("app_state":{"gridSize":null,)"),
            std::string::npos)
      << loaded;

  ok("save_canvas", R"({"id":")" + id + R"(","elements":[],"appState":null})");
  // A null view state is kept as null and is not turned into an empty object.
  EXPECT_EQ(scalar("SELECT app_state FROM canvases"), "null");
  EXPECT_NE(ok("load_canvas", R"({"id":")" + id + R"("})").find(R"("app_state":null})"), std::string::npos);
}

// Megabytes of elements are written while their words and pictures are
// read, on two threads: the result is that of a small save.
TEST_F(Canvases, ALargeDrawingIsSavedWithItsWordsAndPictures) {
  std::string id = create(R"("Big")");
  // Builds two texts side by side: the elements as the page would send them, and the same elements
  // with sorted keys, as the store should hold them.
  auto elements = [](const std::string& word, const std::string& picture) {
    std::string text = "[", stored = "[";
    auto add = [&](const std::string& element, const std::string& canonical) {
      // A size of 1 means that only the opening bracket is there, so the first element gets no
      // comma.
      if (text.size() > 1) text += ",", stored += ",";
      text += element;
      stored += canonical;
    };
    // A rectangle takes about 40 bytes, so it needs more than 35,000 of them to reach the 1.5
    // million.
    for (int i = 0; text.size() < 1'500'000; ++i) {
      if (i == 2000) add(R"({"type":"image","id":"p","fileId":")" + picture + R"("})",
                         R"({"fileId":")" + picture + R"(","id":"p","type":"image"})");
      add(R"({"type":"rectangle","id":"r)" + std::to_string(i) + R"(","x":1})",
          R"({"id":"r)" + std::to_string(i) + R"(","type":"rectangle","x":1})");
    }
    // The word comes last, after all the rectangles, so it is found only if the whole text is
    // read; the picture sits near the start, at element 2000.
    add(R"({"type":"text","id":"t","text":")" + word + R"("})", R"({"id":"t","text":")" + word + R"(","type":"text"})");
    return std::pair{text + "]", stored + "]"};
  };
  auto search = [&](const std::string& word) { return ok("search_canvases", R"({"query":")" + word + R"("})"); };

  auto [first, first_stored] = elements("zebra", "pic1");
  ok("save_canvas", R"({"id":")" + id + R"(","elements":)" + first + R"(,"appState":{}})");
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both of these huge texts on a
  // failure.
  EXPECT_TRUE(scalar("SELECT elements FROM canvases") == first_stored);
  EXPECT_EQ(scalar("SELECT group_concat(file_id) FROM canvas_files"), "pic1");
  EXPECT_NE(search("zebra").find(id), std::string::npos);

  auto [second, second_stored] = elements("walrus", "pic2");
  ok("save_canvas", R"({"id":")" + id + R"(","elements":)" + second + R"(,"appState":{}})");
  EXPECT_TRUE(scalar("SELECT elements FROM canvases") == second_stored);
  // group_concat joins the rows into one text, so a leftover from the first save would show up as
  // a second id beside pic2.
  EXPECT_EQ(scalar("SELECT group_concat(file_id) FROM canvas_files"), "pic2");
  EXPECT_EQ(search("zebra").find(id), std::string::npos);
  EXPECT_NE(search("walrus").find(id), std::string::npos);

  // The large save also has to notice that its drawing does not exist.
  EXPECT_EQ(err("save_canvas", R"({"id":"c_404","elements":)" + second + R"(,"appState":{}})"), "no drawing with id c_404");
}

TEST_F(Canvases, WritesToUnknownIdsAreRefusedAndChangeNothing) {
  create(R"("only")");
  std::string before = ok("list_canvases");
  // Loading or deleting an unknown id is no error: both answer null.
  EXPECT_EQ(ok("load_canvas", R"({"id":"c_404"})"), "null");
  // A save or rename that stores nothing says so, rather than reading as saved.
  EXPECT_EQ(err("save_canvas", R"({"id":"c_404","elements":[{"id":"e","type":"text"}],"appState":{}})"), "no drawing with id c_404");
  EXPECT_EQ(err("update_canvas_title", R"({"id":"c_404","title":"x"})"), "no drawing with id c_404");
  EXPECT_EQ(ok("delete_canvas", R"({"id":"c_404"})"), "null");
  // The whole list is compared as text, so even a changed timestamp on the one real drawing would
  // show.
  EXPECT_EQ(ok("list_canvases"), before);
}

TEST_F(Canvases, ListIsNewestUpdateFirstAndRenameMovesToTheTop) {
  std::string a = create(R"("A")");
  std::string b = create(R"("B")");
  // The offset of an id in the list's text: the smaller one stands nearer the top.
  auto position = [&](const std::string& list, const std::string& id) { return list.find(id); };
  // Both drawings were stamped by the real clock, which may already be ahead of the fixture's.
  // Setting them back to 2020 makes sure that the writes after each tick are newer.
  sql("UPDATE canvases SET updated_at = '2020-01-01T00:00:00.000Z'");
  tick();
  ok("save_canvas", R"({"id":")" + b + R"(","elements":[],"appState":{}})");
  tick();
  ok("save_canvas", R"({"id":")" + a + R"(","elements":[],"appState":{}})");
  std::string list = ok("list_canvases");
  // b was saved first and a one tick later, so a leads. The rename below then puts b in front
  // again without touching its elements.
  EXPECT_LT(position(list, a), position(list, b));
  tick();
  ok("update_canvas_title", R"({"id":")" + b + R"(","title":"B2"})");
  list = ok("list_canvases");
  EXPECT_LT(position(list, b), position(list, a));
  EXPECT_NE(list.find(R"("title":"B2")"), std::string::npos);
  ok("delete_canvas", R"({"id":")" + a + R"("})");
  EXPECT_EQ(ok("list_canvases").find(a), std::string::npos);
}

TEST_F(Canvases, SummariesAreTheListWithoutElementsAndViewState) {
  tick();
  std::string a = create(R"("A")");
  tick();
  std::string b = create(R"("B \"quoted\"")");
  tick();
  ok("save_canvas", R"({"id":")" + a + R"(","elements":[{"id":"e","type":"text","x":1}],"appState":{"zoom":1}})");
  // The title is a blob, not text, so the row cannot be read as a drawing. Dated 2999, it would
  // head the list if it were let through.
  sql("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_bad', x'00ff', NULL, '[]', '{}', '2999', '2999')");
  std::string list = ok("list_canvases");
  std::string summaries = ok("list_canvas_summaries");
  EXPECT_EQ(summaries.find("elements"), std::string::npos);
  EXPECT_EQ(summaries.find("c_bad"), std::string::npos);
  // a was made first but saved last, and both lists go by the update.
  EXPECT_LT(summaries.find(a), summaries.find(b));
  EXPECT_LT(list.find(a), list.find(b));
  std::string at = scalar("SELECT updated_at FROM canvases WHERE id = '" + a + "'");
  // Checked in two pieces, up to created_at here and from updated_at on below.
  EXPECT_NE(summaries.find(R"({"id":")" + a + R"(","title":"A","description":null,"created_at":")"), std::string::npos);
  EXPECT_NE(summaries.find(R"("title":"B \"quoted\"")"), std::string::npos);
  EXPECT_NE(summaries.find(R"(","updated_at":")" + at + R"(","pinned":0,"has_preview":0,"folder_id":null})"), std::string::npos);
}

TEST_F(Canvases, PinsAndDuplicatesWithTheirPictures) {
  std::string a = create(R"("Plan")");
  ok("save_files", R"({"files":[{"id":"pic","mimeType":"image/png","dataURL":"data:image/png;base64,iVBORw0KGgo=","created":1}]})");
  ok("save_canvas", R"({"id":")" + a + R"(","elements":[{"fileId":"pic","id":"i","type":"image"}],"appState":{"zoom":2}})");
  ok("set_canvas_pinned", R"({"id":")" + a + R"(","pinned":true})");
  EXPECT_NE(ok("list_canvas_summaries").find(R"("pinned":1)"), std::string::npos);
  EXPECT_EQ(err("set_canvas_pinned", R"({"id":"c_none","pinned":false})"), "no drawing with id c_none");
  // The number 1 does not pass for true. The id is unknown too, yet the complaint is about the
  // argument, so types are checked before the drawing is looked up.
  EXPECT_EQ(err("set_canvas_pinned", R"({"id":"x","pinned":1})"),
            "invalid args `pinned` for command `set_canvas_pinned`: expected true or false");

  std::string copy = ok("duplicate_canvas", R"({"id":")" + a + R"("})");
  std::string copy_id = copy.substr(7, copy.find('"', 7) - 7);
  EXPECT_NE(copy_id, a);
  // The text itself contains )" which would end a plain raw string, hence the x in the delimiter.
  EXPECT_NE(copy.find(R"x("title":"Plan (copy)")x"), std::string::npos);
  EXPECT_NE(copy.find(R"("elements":[{"fileId":"pic","id":"i","type":"image"}],"app_state":{"zoom":2})"), std::string::npos);
  // The original lets go of the picture; the copy still has it.
  ok("delete_canvas", R"({"id":")" + a + R"("})");
  EXPECT_NE(ok("load_files", R"({"ids":["pic"]})").find(R"("id":"pic")"), std::string::npos);
  // Deleting the original removed its own link to the picture; the copy's link is the one left,
  // and it keeps the picture stored.
  EXPECT_EQ(scalar("SELECT group_concat(canvas_id) FROM canvas_files"), copy_id);
  EXPECT_EQ(err("duplicate_canvas", R"({"id":"c_none"})"), "no drawing with id c_none");
}

TEST_F(Canvases, MalformedStoredJsonNeverFailsARead) {
  struct Case {
    const char* elements;
    const char* app_state;
    const char* expected;
  };
  // Elements that are no array read as [], and a view state that is no JSON reads as null, while
  // any valid JSON is accepted there, even an array. The last case is valid but unsorted and
  // spaced out, and comes back in canonical form.
  const Case cases[] = {
      {"{}", "{}", R"("elements":[],"app_state":{})"},
      {"not json", "not json", R"("elements":[],"app_state":null)"},
      {"[1,2", "[true]", R"("elements":[],"app_state":[true])"},
      {R"([{"b":1,"a":2}])", R"( {"z":1, "y":2} )", R"("elements":[{"a":2,"b":1}],"app_state":{"y":2,"z":1})"},
  };
  // Another program writes the text over a drawing the store saved (and so
  // hands on unchecked): as a new row, an update, or a replaced row.
  const std::string columns = "INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) ";
  // The replaced row is a case of its own because SQLite runs delete triggers for REPLACE only
  // when recursive triggers are on.
  const std::string writes[] = {"DELETE FROM canvases; " + columns, "UPDATE", "INSERT OR REPLACE INTO canvases (id, title, description, elements, app_state, created_at, updated_at) "};
  for (const Case& c : cases) {
    for (const std::string& write : writes) {
      sql("DELETE FROM canvases");
      sql(columns + "VALUES ('c_1','t',NULL,'[]','{}','2020','2020')");
      ok("save_canvas", R"({"id":"c_1","elements":[],"appState":{}})");
      // The save must have marked the row as checked, or the outside write that follows would have
      // no mark to make stale and the round would prove nothing.
      ASSERT_EQ(scalar("SELECT count(*) FROM canvas_texts_checked"), "1");
      if (write == "UPDATE") {
        sql(std::string("UPDATE canvases SET elements = '") + c.elements + "', app_state = '" + c.app_state + "'");
      } else {
        sql(write + "VALUES ('c_1','t',NULL,'" + c.elements + "','" + c.app_state + "','2020','2020')");
      }
      EXPECT_NE(ok("load_canvas", R"({"id":"c_1"})").find(c.expected), std::string::npos) << c.elements << " " << write;
      EXPECT_NE(ok("list_canvases").find(c.expected), std::string::npos) << c.elements << " " << write;
    }
  }
  sql("DELETE FROM canvases");
  // A mark goes away with its drawing.
  EXPECT_EQ(scalar("SELECT count(*) FROM canvas_texts_checked"), "0");
}

TEST_F(Canvases, AnUnreadableRowIsLeftOutOfTheListButFailsItsLoad) {
  create(R"("good")");
  // One bad row must not hide the good ones, so the list skips it. A load asks for that very row,
  // so there the error has to be told.
  sql("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_bad', x'00ff', NULL, '[]', '{}', 5, '2999')");
  std::string list = ok("list_canvases");
  EXPECT_EQ(list.find("c_bad"), std::string::npos);
  EXPECT_NE(list.find("good"), std::string::npos);
  EXPECT_FALSE(err("load_canvas", R"({"id":"c_bad"})").empty());
}

TEST(Clock, TimestampsAreUtcWithTruncatedMilliseconds) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point time;
    const char* text;
  };
  // Converts nanoseconds to the system clock's own unit, which differs between platforms.
  auto at = [](std::int64_t ns) { return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns))); };
  // Fractions are cut, not rounded: 999999999 ns is .999 and does not become the next second.
  // Times before 1970 count as 0.
  const Case cases[] = {
      {at(0), "1970-01-01T00:00:00.000Z"},
      {at(1835395200LL * 1000000000), "2028-02-29T00:00:00.000Z"},
      {at(1772355907042LL * 1000000 + 999999), "2026-03-01T09:05:07.042Z"},
      {at(999999999), "1970-01-01T00:00:00.999Z"},
      {at(-1), "1970-01-01T00:00:00.000Z"},
      {at(-86400LL * 1000000000 * 400), "1970-01-01T00:00:00.000Z"},
      {at(7263215999LL * 1000000000), "2200-02-28T23:59:59.000Z"},  // 2200 is no leap year
  };
  for (const Case& c : cases) EXPECT_EQ(format_timestamp(c.time), c.text);
  // The id is the time in nanoseconds since 1970 after "c_"; negative times become 0, as in the
  // timestamps.
  EXPECT_EQ(format_canvas_id(at(1767225600123456700LL)), "c_1767225600123456700");
  EXPECT_EQ(format_canvas_id(at(-5)), "c_0");
  EXPECT_EQ(format_canvas_id(at(7)), "c_7");
}

TEST_F(Canvases, APreviewIsKeptUntilTheContentChanges) {
  std::string a = create(R"("A")");
  std::string b = create(R"("B")");
  const std::string image = "data:image/png;base64,iVBORw0KGgo=";
  ok("save_canvas_preview", R"({"id":")" + a + R"(","image":")" + image + R"("})");
  // b is asked for first but has no preview, so it is left out of the answer; no empty entry takes
  // its place.
  EXPECT_EQ(ok("load_canvas_previews", R"({"ids":[")" + b + R"(",")" + a + R"("]})"),
            R"([{"id":")" + a + R"(","image":")" + image + R"("}])");
  EXPECT_NE(ok("list_canvas_summaries").find(R"("id":")" + a + R"(","title":"A")"), std::string::npos);
  EXPECT_NE(ok("list_canvas_summaries").find(R"("has_preview":1)"), std::string::npos);

  // A copy has it too; a change of content drops the original's.
  std::string copy = ok("duplicate_canvas", R"({"id":")" + a + R"("})");
  std::string copy_id = copy.substr(7, copy.find('"', 7) - 7);
  ok("save_canvas", R"({"id":")" + a + R"(","elements":[{"id":"e","type":"text"}],"appState":{}})");
  // Only the copy's image is left, so a preview belongs to one drawing and is not shared with its
  // duplicate.
  EXPECT_EQ(ok("load_canvas_previews", R"({"ids":[")" + a + R"(",")" + copy_id + R"("]})"),
            R"([{"id":")" + copy_id + R"(","image":")" + image + R"("}])");

  EXPECT_EQ(err("save_canvas_preview", R"({"id":")" + a + R"x(","image":"javascript:alert(1)"})x"),
            "a preview must be a base64 data URL of a PNG, JPEG, WebP or SVG image");
  // 600 << 10 is 614,400 characters, which would decode to 460,800 bytes, less than 512 KB
  // (524,288). That it is refused shows that the limit counts the text, not the decoded image.
  EXPECT_EQ(err("save_canvas_preview", R"({"id":")" + a + R"(","image":"data:image/png;base64,)" +
                                           std::string(600 << 10, 'A') + R"("})"),
            "a preview may be at most 512 KB");
  EXPECT_EQ(err("save_canvas_preview", R"({"id":"c_none","image":")" + image + R"("})"), "no drawing with id c_none");
}

}  // namespace
}  // namespace skevo
