#include "store/elements.hpp"

#include <gtest/gtest.h>

#include "store/canvases.hpp"
#include "store/json.hpp"
#include "store/test_support.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

// A rectangle with one field as given (canonical: members in key order).
std::string rect(const std::string& field, const std::string& value) {
  auto text = json::canonicalize(R"({"id":"r1","type":"rectangle","x":1,"y":2,")" + field + "\":" + value + "}");
  EXPECT_TRUE(text) << field << " " << value;
  return *text;
}

// Malformed fields from other devices and programs, and what the element
// becomes: the field put right the way the editor's restore would fill it.
TEST(ElementCheck, RepairsFieldsTheEditorWouldTripOver) {
  struct Case {
    std::string field, value, repaired;  // "" = the member is left out
  };
  const Case cases[] = {
      {"boundElements", "7", "null"},
      {"boundElements", "\"xy\"", "null"},
      {"boundElements", "{\"a\":1}", "null"},
      {"boundElements", "[null]", "[]"},
      {"boundElements", "[{\"id\":\"a\",\"type\":\"arrow\"},5,{\"id\":3,\"type\":\"text\"}]", "[{\"id\":\"a\",\"type\":\"arrow\"}]"},
      {"link", "5", "null"},
      {"link", "{\"href\":\"x\"}", "null"},
      {"groupIds", "\"g\"", "[]"},
      {"groupIds", "[\"g\",1,null]", "[\"g\"]"},
      {"points", "5", ""},
      {"points", "[[0,0],[1],\"p\",[2,\"3\"],[4,5]]", "[[0,0],[4,5]]"},
      {"customData", "[1]", ""},
      {"text", "5", "\"\""},
      {"originalText", "[]", ""},
      {"frameId", "7", "null"},
      {"containerId", "{}", "null"},
      {"fileId", "true", "null"},
      {"index", "3", "null"},
      {"width", "\"10\"", ""},
      {"version", "null", ""},
  };
  for (const auto& c : cases) {
    auto checked = checked_element(rect(c.field, c.value));
    ASSERT_TRUE(checked) << c.field << "=" << c.value << ": " << checked.error();
    ASSERT_TRUE(*checked) << c.field << "=" << c.value << " was taken as it is";
    std::string expected = c.repaired.empty() ? *json::canonicalize(R"({"id":"r1","type":"rectangle","x":1,"y":2})")
                                              : rect(c.field, c.repaired);
    EXPECT_EQ(**checked, expected) << c.field << "=" << c.value;
  }
}

TEST(ElementCheck, TakesWellFormedElementsAsTheyAre) {
  for (const char* element : {
           R"({"boundElements":null,"groupIds":[],"id":"a","link":null,"type":"rectangle"})",
           R"({"boundElements":[{"id":"b","type":"arrow"}],"customData":{"k":1},"id":"a","link":"https://x","type":"ellipse"})",
           R"({"id":"a","points":[[0,0],[1.5,-2]],"type":"freedraw"})",
           R"({"id":"a","text":"hi","type":"text","unknownField":5})",
       }) {
    auto checked = checked_element(element);
    ASSERT_TRUE(checked) << element << ": " << checked.error();
    EXPECT_FALSE(*checked) << element;
  }
}

TEST(ElementCheck, RefusesElementsWithNothingToRepairFrom) {
  struct Case {
    const char* elements;
    const char* reason;
  };
  const Case cases[] = {
      {R"([{"id":"a","type":"x"},7])", "element 1: expected an object"},
      {R"([null])", "element 0: expected an object"},
      {R"([{"type":"rectangle"}])", "element 0: missing member `id`"},
      {R"([{"id":"","type":"rectangle"}])", "element 0: member `id`: expected a string"},
      {R"([{"id":5,"type":"rectangle"}])", "element 0: member `id`: expected a string"},
      {R"([{"id":"a"}])", "element 0: missing member `type`"},
      {R"([{"id":"a","type":[]}])", "element 0: member `type`: expected a string"},
      {R"({"id":"a"})", "expected an array of elements"},
  };
  for (const auto& c : cases) {
    auto checked = checked_elements(c.elements);
    ASSERT_FALSE(checked) << c.elements;
    EXPECT_EQ(checked.error(), c.reason);
  }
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
  std::string create() {
    Answer created = create_canvas(db(), "t");
    EXPECT_TRUE(created);
    return created->substr(7, created->find('"', 7) - 7);
  }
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
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), R"([{"id":"a","link":null,"type":"rectangle"}])");
}

}  // namespace
}  // namespace skevo
