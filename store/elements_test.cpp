#include "store/elements.hpp"

#include <gtest/gtest.h>

#include "store/canvases.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/test_support.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

// The cases both the store and the page follow.
json::Object cases() {
  static const std::string text = testing::read_text(std::string(SKEVO_STORE_FIXTURES) + "/malformed_elements.json");
  static const std::string canonical = *json::canonicalize(text);
  return *json::Object::read(canonical);
}

// A rectangle with one field as given, in canonical form.
std::string rect(std::string_view field, std::optional<std::string_view> value) {
  std::string element = R"({"id":"r1","type":"rectangle","x":1,"y":2)";
  if (value) element += "," + json::quote(field) + ":" + std::string(*value);
  return *json::canonicalize(element + "}");
}

// Malformed fields from other devices and programs, and what the element
// becomes: the field put right the way the editor's restore would fill it.
TEST(ElementCheck, RepairsFieldsTheEditorWouldTripOver) {
  for (auto c : json::array_values(cases().require("repairs")->text())) {
    auto repair = *json::Object::read(c);
    std::string field = *repair.require("field")->string();
    std::string_view value = repair.require("value")->text();
    auto repaired = repair.find("repaired");
    auto checked = checked_element(rect(field, value));
    ASSERT_TRUE(checked) << field << "=" << value << ": " << checked.error();
    ASSERT_TRUE(*checked) << field << "=" << value << " was taken as it is";
    EXPECT_EQ(**checked, rect(field, repaired ? std::optional(repaired->text()) : std::nullopt)) << field << "=" << value;
  }
}

TEST(ElementCheck, GivesAFreehandLineWithoutPointsAnEmptyList) {
  for (auto c : json::array_values(cases().require("completed")->text())) {
    auto completed = *json::Object::read(c);
    auto checked = checked_element(completed.require("element")->text());
    ASSERT_TRUE(checked && *checked) << c;
    EXPECT_EQ(**checked, completed.require("repaired")->text());
  }
}

TEST(ElementCheck, TakesWellFormedElementsAsTheyAre) {
  for (auto element : json::array_values(cases().require("kept")->text())) {
    auto checked = checked_element(element);
    ASSERT_TRUE(checked) << element << ": " << checked.error();
    EXPECT_FALSE(*checked) << element;
  }
}

TEST(ElementCheck, RefusesElementsWithNothingToRepairFrom) {
  for (auto c : json::array_values(cases().require("refused")->text())) {
    auto refused = *json::Object::read(c);
    std::string elements = R"([{"id":"a","type":"t"},)" + std::string(refused.require("element")->text()) + "]";
    auto checked = checked_elements(elements);
    ASSERT_FALSE(checked) << elements;
    EXPECT_EQ(checked.error(), "element 1: " + *refused.require("reason")->string());
  }
  EXPECT_EQ(checked_elements(R"({"id":"a"})").error(), "expected an array of elements");
}

// A whole drawing is first read in one pass that only says whether anything
// needs repair: it must see every case the element-by-element rules repair.
TEST(ElementCheck, AWholeDrawingIsRepairedWhereverOneElementWouldBe) {
  auto table = cases();
  for (auto c : json::array_values(table.require("repairs")->text())) {
    auto repair = *json::Object::read(c);
    std::string element = rect(*repair.require("field")->string(), repair.require("value")->text());
    auto checked = checked_elements("[" + element + "]");
    ASSERT_TRUE(checked) << element;
    EXPECT_EQ(*checked, "[" + **checked_element(element) + "]") << element;
  }
  for (auto c : json::array_values(table.require("completed")->text())) {
    std::string element(json::Object::read(c)->require("element")->text());
    auto checked = checked_elements("[" + element + "]");
    ASSERT_TRUE(checked && *checked) << element;
  }
  std::string kept = std::string(table.require("kept")->text());
  auto checked = checked_elements(kept);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(*checked);
}

TEST(ElementCheck, RepairsOnlyTheDamagedElementsOfAnArray) {
  auto checked = checked_elements(R"([{"id":"a","type":"t"},{"id":"b","link":5,"type":"t"},{"id":"c","type":"t"}])");
  ASSERT_TRUE(checked && *checked);
  EXPECT_EQ(**checked, R"([{"id":"a","type":"t"},{"id":"b","link":null,"type":"t"},{"id":"c","type":"t"}])");
  auto clean = checked_elements(R"([{"id":"a","type":"t"}])");
  ASSERT_TRUE(clean);
  EXPECT_FALSE(*clean);
}

class StoredElements : public testing::StoreTest {
 protected:
  std::string create() { return testing::new_canvas(db()); }
};

// A save from any caller stores the repaired elements, so that the drawing
// opens; one it cannot repair is refused and the stored drawing stays.
TEST_F(StoredElements, ASaveStoresRepairedElementsAndRefusesTheRest) {
  std::string id = create();
  const std::string mine = R"({"id":"mine","type":"rectangle"})";
  ASSERT_TRUE(save_canvas(db(), id, "[" + mine + "]", "{}"));
  ASSERT_TRUE(save_canvas(db(), id, "[" + mine + R"(,{"boundElements":7,"id":"bad","type":"rectangle"}])", "{}"));
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), "[" + mine + R"(,{"boundElements":null,"id":"bad","type":"rectangle"}])");

  Answer refused = save_canvas(db(), id, "[" + mine + ",[]]", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused: element 1: expected an object");
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), "[" + mine + R"(,{"boundElements":null,"id":"bad","type":"rectangle"}])");
}

// A version kept before elements were checked comes back repaired.
TEST_F(StoredElements, RestoringAnOldVersionRepairsItsElements) {
  std::string id = create();
  ASSERT_TRUE(save_canvas(db(), id, R"([{"id":"a","type":"rectangle"}])", "{}"));
  // Written as an earlier release could have: straight into the row.
  sql("UPDATE canvases SET elements = '[{\"id\":\"a\",\"link\":5,\"type\":\"rectangle\"}]'");
  ASSERT_TRUE(save_canvas_version(db(), id, "damaged"));
  ASSERT_TRUE(save_canvas(db(), id, R"([{"id":"b","type":"rectangle"}])", "{}"));
  std::string version = scalar("SELECT id FROM canvas_versions WHERE name = 'damaged'");
  ASSERT_TRUE(restore_canvas_version(db(), id, std::stoll(version))) << "restore";
  // Repaired, and (as every restore is) a new edit of each element.
  std::string restored = scalar("SELECT elements FROM canvases");
  EXPECT_EQ(restored.rfind(R"([{"id":"a","link":null,"type":"rectangle","version":1,"versionNonce":)", 0), 0u) << restored;
}

}  // namespace
}  // namespace skevo
