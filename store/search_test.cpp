/*
 * Checks search_snippet and drawing_words against tables of cases read from the fixtures folder.
 * Each test makes the file's JSON canonical, walks its cases array and compares the function's
 * result with the text the row expects. No database is opened, as both functions work on text
 * alone.
 */
#include "store/search.hpp"

#include <gtest/gtest.h>

#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/test_support.hpp"

namespace skevo {
namespace {

// The table the browser build's search is checked against too.
TEST(SearchSnippet, FollowsTheSharedCases) {
  std::string text = testing::read_text(std::string(SKEVO_STORE_FIXTURES) + "/rules/snippets.json");
  std::string canonical = *json::canonicalize(text);
  auto cases = json::Object::read(canonical)->require("cases");
  ASSERT_TRUE(cases);
  int checked = 0;
  for (auto c : json::array_values(cases->text())) {
    auto row = *json::Object::read(c);
    std::string body = *row.require("text")->string();
    std::string typed = *row.require("typed")->string();
    // A mismatch is reported with its text and typed words, and the loop goes on, so one run shows
    // every failing row.
    EXPECT_EQ(search_snippet(body, typed), *row.require("snippet")->string()) << "\"" << body << "\" for \"" << typed << "\"";
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST(DrawingWords, FollowTheSharedCases) {
  std::string text = testing::read_text(std::string(SKEVO_STORE_FIXTURES) + "/rules/words.json");
  std::string canonical = *json::canonicalize(text);
  auto cases = json::Object::read(canonical)->require("cases");
  ASSERT_TRUE(cases);
  for (auto c : json::array_values(cases->text())) {
    auto row = *json::Object::read(c);
    // Passed on as JSON text, not decoded, because drawing_words parses the array itself.
    std::string_view elements = row.require("elements")->text();
    EXPECT_EQ(drawing_words(elements), *row.require("words")->string()) << elements;
  }
}

}  // namespace
}  // namespace skevo
