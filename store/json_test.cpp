#include "store/json.hpp"

#include <gtest/gtest.h>

namespace skevo::json {
namespace {

TEST(Json, CanonicalFormIsCompactWithKeysInByteOrderAtEveryDepth) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {" { \"z\" : [ 1 , { \"y\" : true , \"x\" : null } ] , \"a\" : \"s p\" } ", R"({"a":"s p","z":[1,{"x":null,"y":true}]})"},
      // byte order: upper case before lower case, shorter prefix first
      {R"({"ab":1,"a":2,"B":3,"_":4})", R"({"B":3,"_":4,"a":2,"ab":1})"},
      // numbers and strings are copied as written
      {R"([1.50,-0,1E5,"\u00e9\n\"q\""])", R"([1.50,-0,1E5,"\u00e9\n\"q\""])"},
      // keys compare by their unescaped bytes: \u0041 is "A"
      {R"({"b":1,"\u0041":2})", R"({"\u0041":2,"b":1})"},
      // duplicated keys keep their order
      {R"({"k":1,"a":0,"k":2})", R"({"a":0,"k":1,"k":2})"},
      {R"({})", R"({})"},
      {R"([[],{}, [ ] ])", R"([[],{},[]])"},
      {"\"\\\\\"", "\"\\\\\""},
      {R"({"s":"a\\\"}b","r":"]"})", R"({"r":"]","s":"a\\\"}b"})"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    auto out = canonicalize(c.in);
    ASSERT_TRUE(out) << c.in << ": " << out.error();
    EXPECT_EQ(*out, c.out) << c.in;
  }
}

TEST(Json, RefusesWhatIsNotOneValidValue) {
  const std::string deep(kMaxDepth + 1, '[');
  const char* bad[] = {
      "",           "[1,]",        "{\"a\" 1}",     "{a:1}",       "[1 2]",     "tru",
      "01",         "1.",          "[1] x",         "[\"\\x\"]",   "\"a\nb\"",  "{\"a\":1,}",
      "\"\xff\"",    "\"\xc3\x28\"",  "NaN",         "'s'",       "[1]]",
  };
  for (const char* text : bad) EXPECT_TRUE(validate(text).has_value()) << text;
  EXPECT_TRUE(validate(deep + std::string(kMaxDepth + 1, ']')).has_value());
  const std::string ok_deep(kMaxDepth - 1, '[');
  EXPECT_FALSE(validate(ok_deep + std::string(kMaxDepth - 1, ']')).has_value());
  EXPECT_FALSE(validate(" {\"a\":\"\\u0000\"} ").has_value());
}

TEST(Json, ObjectMembersAndValuesKeepTextOrder) {
  auto members = object_members(R"( {"b" : [1, {"x":"}"}], "a\"q": "v" , "b":null} )");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[0].value, R"([1, {"x":"}"}])");
  EXPECT_EQ(members[1].key, "a\"q");
  EXPECT_EQ(members[1].value, R"("v")");
  EXPECT_EQ(members[2].value, "null");
  auto values = array_values(R"([ 1 , "two", [3] ,{"f":4} ])");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[3], R"({"f":4})");
}

TEST(Json, StringsRoundTripAndInvalidUtf8IsReplaced) {
  EXPECT_EQ(unescape_string(R"("a\u00e9\ud83d\ude00\t\/\\")"), "a\xc3\xa9\xf0\x9f\x98\x80\t/\\");
  EXPECT_EQ(unescape_string(R"("\ud800x")"), "\xef\xbf\xbdx");
  EXPECT_EQ(quote(std::string("a\"\\\n\x01", 5)), R"("a\"\\\n\u0001")");
  EXPECT_EQ(quote(std::string("nul\0end", 7)), R"("nul\u0000end")");
  EXPECT_EQ(quote("ok\xff\xc3"), "\"ok\xef\xbf\xbd\xef\xbf\xbd\"");
  EXPECT_FALSE(validate(quote("bad \xed\xa0\x80 surrogate")).has_value());
}

TEST(Json, DescribeNamesTheKindAsArgumentErrorsDo) {
  EXPECT_EQ(describe("{}"), "map");
  EXPECT_EQ(describe("[1]"), "sequence");
  EXPECT_EQ(describe("5"), "integer `5`");
  EXPECT_EQ(describe("5.0"), "floating point `5.0`");
  EXPECT_EQ(describe("true"), "boolean `true`");
  EXPECT_EQ(describe("null"), "null");
  EXPECT_EQ(describe("\"x\""), "string \"x\"");
}

}  // namespace
}  // namespace skevo::json
