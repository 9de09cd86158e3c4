// Rules the browser build follows too: both are checked against the same
// tables of cases in store/fixtures/rules/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "store/canvas_json.hpp"
#include "store/canvases.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/search.hpp"
#include "store/sync.hpp"
#include "store/test_support.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

// Reads a table of cases by its file name and returns its canonical JSON. Each test keeps the
// returned string in a local while it walks the rows.
std::string rules(const std::string& name) {
  return *json::canonicalize(testing::read_text(std::string(SKEVO_STORE_FIXTURES) + "/rules/" + name));
}

// The table the browser build's search is checked against too.
TEST(SearchSnippet, FollowsTheSharedCases) {
  std::string canonical = rules("snippets.json");
  auto cases = json::Object::read(canonical)->require("cases");
  ASSERT_TRUE(cases);
  // Counted so that an empty or cut-down table cannot pass unnoticed: the loop alone would succeed
  // with no rows, while the check after it needs at least six.
  int checked = 0;
  for (auto c : json::array_values(cases->text())) {
    auto row = *json::Object::read(c);
    std::string body = *row.require("text")->string();
    std::string typed = *row.require("typed")->string();
    EXPECT_EQ(search_snippet(body, typed), *row.require("snippet")->string()) << "\"" << body << "\" for \"" << typed << "\"";
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST(DrawingWords, FollowTheSharedCases) {
  std::string canonical = rules("words.json");
  auto cases = json::Object::read(canonical)->require("cases");
  ASSERT_TRUE(cases);
  for (auto c : json::array_values(cases->text())) {
    auto row = *json::Object::read(c);
    // The elements stay raw JSON text, since drawing_words does its own parsing; only the expected
    // words are decoded to a string.
    std::string_view elements = row.require("elements")->text();
    EXPECT_EQ(drawing_words(elements), *row.require("words")->string()) << elements;
  }
}

TEST(ErrorTexts, FollowTheSharedCases) {
  std::string canonical = rules("errors.json");
  for (auto c : json::array_values(json::Object::read(canonical)->require("cases")->text())) {
    auto row = *json::Object::read(c);
    // Only no_drawing is exercised here, so a row naming another error stops the test instead of
    // being compared with the wrong text.
    ASSERT_EQ(*row.require("error")->string(), "no_drawing");
    EXPECT_EQ(no_drawing(*row.require("id")->string()), *row.require("text")->string());
  }
}

TEST(ElementMerge, FollowsTheSharedCases) {
  std::string canonical = rules("merge.json");
  auto cases = json::array_values(json::Object::read(canonical)->require("cases")->text());
  ASSERT_FALSE(cases.empty());
  for (auto c : cases) {
    auto row = *json::Object::read(c);
    // Builds one side of the merge. Both sides share id and type, so only version and versionNonce
    // can decide. The numbers are spliced in as JSON text: version 3 with nonce 7 gives
    // {"id":"e","type":"rectangle","version":3,"versionNonce":7}.
    auto element = [&](const char* side) {
      auto state = *json::Object::read(row.require(side)->text());
      return R"({"id":"e","type":"rectangle","version":)" + std::string(state.require("version")->text()) +
             R"(,"versionNonce":)" + std::string(state.require("versionNonce")->text()) + "}";
    };
    auto wins = incoming_element_wins(element("incoming"), element("local"));
    // Checks that the comparison gave an answer at all before the next line reads which side won.
    ASSERT_TRUE(wins) << c;
    EXPECT_EQ(*wins, row.require("incoming_wins")->kind() == json::Kind::True) << c;
  }
}

class Thinning : public testing::StoreTest {};

TEST_F(Thinning, FollowsTheSharedCases) {
  std::string canonical = rules("thinning.json");
  auto table = *json::Object::read(canonical);
  // The table fixes the current time, and the same value dates the rows and is handed to
  // thin_versions, so the outcome does not depend on when the test runs.
  std::int64_t now = *table.require("now")->number();
  for (auto c : json::array_values(table.require("cases")->text())) {
    auto row = *json::Object::read(c);
    // A new drawing for each case keeps the versions of earlier cases, still in the same database,
    // out of this one's thinning and its final select.
    std::string id = testing::new_canvas(db());
    for (auto version : json::array_values(row.require("versions")->text())) {
      auto v = *json::Object::read(version);
      // The name is optional in a row: find allows it to be missing where require is used for the
      // other members, and a missing name is stored as NULL.
      auto name = v.find("name");
      Statement insert(db(),
                       "INSERT INTO canvas_versions (canvas_id, created_at, created_ms, reason, name, element_count, "
                       "content_hash, elements, app_state) VALUES (?1, ?2, ?3, 'autosave', ?4, 1, x'00', x'00', '{}')");
      // The label goes into created_at, where it serves as the mark by which surviving rows are
      // recognised; the time itself is in created_ms. Both label and name are named strings
      // because bind takes them without a copy and they must live until run().
      std::string label = *v.require("label")->string();
      std::optional<std::string> named = name ? std::optional(*name->string()) : std::nullopt;
      insert.bind(1, id).bind(2, label);
      // Ages are in minutes before now: an age of 90 gives a created_ms of now minus 5,400,000.
      insert.bind(3, now - static_cast<std::int64_t>(*v.require("age")->number()) * 60'000);
      if (named) insert.bind(4, *named);
      else insert.bind_null(4);
      ASSERT_TRUE(insert.run());
    }
    ASSERT_TRUE(thin_versions(db(), id, std::chrono::system_clock::time_point(std::chrono::milliseconds(now))));
    std::vector<std::string> kept;
    Statement select(db(), "SELECT created_at FROM canvas_versions WHERE canvas_id = ?1");
    select.bind(1, id);
    while (select.step() == Statement::Step::Row) kept.emplace_back(*select.column_text(0));
    std::vector<std::string> expected;
    for (auto label : json::array_values(row.require("kept")->text())) expected.push_back(json::unescape_string(label));
    // The select sets no order, so both lists are sorted and the comparison is about which
    // versions remain, with repeated labels still counted.
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected) << c;
  }
}

}  // namespace
}  // namespace skevo
