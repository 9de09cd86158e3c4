// Finding drawings by the words inside them, through the command.

#include <gtest/gtest.h>

#include "host/command_test_support.hpp"
#include "store/search.hpp"

namespace skevo {
namespace {

using testing::CommandTest;

class Search : public CommandTest {
 protected:
  std::string create(const std::string& title, const std::string& elements = "[]") {
    std::string answer = ok("create_canvas", R"({"title":")" + title + R"("})");
    std::string id = answer.substr(7, answer.find('"', 7) - 7);
    ok("save_canvas", R"({"id":")" + id + R"(","elements":)" + elements + R"(,"appState":{}})");
    return id;
  }
  std::string search(const std::string& query) { return ok("search_canvases", R"({"query":)" + query + "}"); }
  // The ids found, in order.
  std::string found(const std::string& query) {
    std::string answer = search(query);
    std::string ids;
    for (std::size_t at = answer.find(R"({"id":")"); at != std::string::npos; at = answer.find(R"({"id":")", at + 1)) {
      std::size_t start = at + 7;
      if (!ids.empty()) ids += ',';
      ids += answer.substr(start, answer.find('"', start) - start);
    }
    return ids;
  }
};

TEST_F(Search, FindsTheWordsInsideDrawingsBestFirstWithASnippet) {
  std::string schema = create("Backend notes", R"([{"id":"t","type":"text","text":"the database diagram of orders"}])");
  std::string bound = create("Shapes", R"([{"id":"r","type":"rectangle"},{"id":"b","type":"text","containerId":"r","text":"Payment service"}])");
  std::string framed = create("Frames", R"([{"id":"f","type":"frame","name":"Checkout flow"}])");
  std::string titled = create("Database plan");
  std::string gone = create("Old", R"([{"id":"d","type":"text","text":"database","isDeleted":true}])");
  // Half an emoji (a lone surrogate, which JavaScript writes) in one shape
  // leaves the words of the others found.
  std::string torn = create("Torn", R"([{"id":"e","type":"text","text":"cut \ud83d"},{"id":"k","type":"text","text":"kanban lanes"}])");

  EXPECT_EQ(found(R"("diagram")"), schema);
  EXPECT_EQ(found(R"("payment")"), bound);
  EXPECT_EQ(found(R"("checkout")"), framed);
  EXPECT_EQ(found(R"("kanban")"), torn);
  // A title match ranks above a match in the text; a deleted element's text is not found.
  EXPECT_EQ(found(R"("database")"), titled + "," + schema);
  // Words being typed match as the start of a word, and every word must match.
  EXPECT_EQ(found(R"("datab")"), titled + "," + schema);
  EXPECT_EQ(found(R"("database orders")"), schema);
  EXPECT_EQ(found(R"("  ")"), "");
  EXPECT_NE(search(R"("diagram")").find("\"snippet\":\"the database \\u0002diagram\\u0003 of orders\""),
            std::string::npos)
      << search(R"("diagram")");

  // Saves, renames and the trash keep the index current.
  ok("save_canvas", R"({"id":")" + schema + R"(","elements":[{"id":"t","type":"text","text":"queues"}],"appState":{}})");
  EXPECT_EQ(found(R"("diagram")"), "");
  EXPECT_EQ(found(R"("queues")"), schema);
  ok("update_canvas_title", R"({"id":")" + framed + R"(","title":"Shop"})");
  EXPECT_EQ(found(R"("shop")"), framed);
  ok("trash_canvas", R"({"id":")" + bound + R"("})");
  EXPECT_EQ(found(R"("payment")"), "");
  ok("restore_canvas", R"({"id":")" + bound + R"("})");
  EXPECT_EQ(found(R"("payment")"), bound);
  ok("delete_canvas", R"({"id":")" + gone + R"("})");
  EXPECT_EQ(scalar("SELECT count(*) FROM canvas_text WHERE canvas_id = '" + gone + "'"), "0");
}

TEST_F(Search, WhatFullTextSyntaxWouldMeanIsPlainText) {
  std::string id = create("Notes", R"([{"id":"t","type":"text","text":"say \"hi\" (near) NEAR the a-b road * OR x"}])");
  for (const char* query : {R"("\"hi\"")", R"("\"hi")", R"("(near")", R"("NEAR")", R"("a-b")", R"("*")",
                            R"("OR")", R"("road AND")", R"("NEAR(")", R"("-")", R"("x:")", R"("^road")"}) {
    Answer answer = call("search_canvases", std::string(R"({"query":)") + query + "}");
    EXPECT_TRUE(answer) << query << ": " << answer.error();
  }
  EXPECT_EQ(found(R"("\"hi\"")"), id);
  EXPECT_EQ(found(R"("NEAR")"), id);
  EXPECT_EQ(found(R"("a-b")"), id);
  EXPECT_EQ(fts_query(R"(say "hi" a*)"), R"("say" """hi""" "a*"*)");
}

// After a VACUUM elsewhere the drawings' rowids may be renumbered: index rows
// then sit under rowids that are not their drawing's, or another's.
TEST_F(Search, IndexRowsUnderOtherRowidsAreStillKeptRight) {
  std::string a = create("First", R"([{"id":"t","type":"text","text":"hazel"}])");
  std::string b = create("Second", R"([{"id":"t","type":"text","text":"chestnut"}])");
  std::string rowid_a = scalar("SELECT rowid FROM canvases WHERE id = '" + a + "'");
  sql("DELETE FROM canvas_text");
  sql("INSERT INTO canvas_text (rowid, canvas_id, title, body) VALUES (" + rowid_a + ", '" + b + "', 'Second', 'chestnut')");
  sql("INSERT INTO canvas_text (rowid, canvas_id, title, body) VALUES (9999, '" + a + "', 'First', 'hazel')");

  ok("save_canvas", R"({"id":")" + a + R"(","elements":[{"id":"t","type":"text","text":"walnut"}],"appState":{}})");
  EXPECT_EQ(found(R"("walnut")"), a);
  EXPECT_EQ(found(R"("hazel")"), "");
  EXPECT_EQ(found(R"("chestnut")"), b);
  ok("delete_canvas", R"({"id":")" + b + R"("})");
  EXPECT_EQ(found(R"("chestnut")"), "");
  EXPECT_EQ(found(R"("walnut")"), a);
}

}  // namespace
}  // namespace skevo
