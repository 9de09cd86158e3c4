/*
 * Checks the JSON rules from three sides: fixed cases with their exact output, arrays of over two
 * megabytes that reach the two-thread path, and thousands of corrupted documents judged against
 * simdjson. The reader and writer tests build on the same functions, using validate to confirm
 * that written text is valid JSON. Expected texts and error messages are compared word for word,
 * so a change of wording in the parser or the readers shows up here.
 */
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <random>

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
    // Stops the test on an error, since the next line dereferences the result.
    ASSERT_TRUE(out) << c.in << ": " << out.error();
    EXPECT_EQ(*out, c.out) << c.in;
  }
}

// Arrays of more than a megabyte are written by two threads, the second one
// starting at a guessed item boundary halfway. Whatever lies at the middle,
// the result is that of writing each item on its own.
TEST(Json, LargeArraysComeOutAlikeWhateverLiesAtTheMiddle) {
  // Appends whole pieces until the size is reached, so the result may run past it by less than one
  // piece.
  auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  // Four middles that make the guess hard: an ordinary item, an item with many inner objects whose
  // seams look like item boundaries, a string full of such seams, and an item with white space at
  // every seam. The keys are out of order, so each item must be rewritten and not just copied.
  const std::string plain = R"({"y":[1,2.5],"x":"s","id":"e"})";
  const std::string nested = R"({"z":[)" + repeat(R"({"b":1,"a":2},)", 200'000) + R"({"b":1}],"a":0})";
  const std::string seams = R"({"t":")" + repeat("},{", 200'000) + R"(","a":1})";
  const std::string spaced = R"({ "k" : [ )" + repeat(R"({ "b" : 1 , "a" : 2 } , )", 200'000) + "null ] }";
  for (const std::string& middle : {plain, nested, seams, spaced}) {
    std::vector<std::string> items;
    // Equal runs of plain items go before and after the special one, which puts the halfway byte
    // of the text inside it. Each plain item takes 31 bytes with its comma, so a run is 38710
    // items, or 1200010 bytes.
    std::size_t size = 0;
    while (size < 1'200'000) size += items.emplace_back(plain).size() + 1;
    items.push_back(middle);
    for (std::size_t after = 0; after < 1'200'000;) after += items.emplace_back(plain).size() + 1;
    std::string text = "[", expected = "[";
    for (const auto& item : items) {
      // A size of 1 means that only the opening bracket is there, so the first item gets no comma.
      if (text.size() > 1) text += ",", expected += ",";
      text += item;
      expected += *canonicalize(item);
    }
    text += "]", expected += "]";
    auto out = canonicalize(text);
    ASSERT_TRUE(out) << out.error();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of over two
    // megabytes.
    EXPECT_TRUE(*out == expected) << "differs with " << middle.substr(0, 20) << " in the middle";
    // As a command's argument too.
    auto fields = parse_fields(R"({"id":"d","elements":)" + text + "}");
    ASSERT_TRUE(fields) << fields.error();
    ASSERT_EQ(fields->members.size(), 2u);
    // Members come in text order, so index 1 is the elements array.
    EXPECT_TRUE(fields->json(fields->members[1]) == expected);
  }
}

TEST(Json, LargeArraysReportTheFirstErrorWhereverItIs) {
  const std::string item = R"({"b":1,"a":[2]})";
  std::string good = "[";
  while (good.size() < 2'500'000) good += item + ",";
  good += item + "]";
  // At a quarter, at the first item after the middle (where the second
  // thread starts) and at three quarters; the last is an unclosed array.
  for (double at : {0.25, 0.5, 0.75, 1.0}) {
    std::string text = good, expected;
    std::size_t where = static_cast<std::size_t>(at * static_cast<double>(text.size()));
    // The search moves on to the start of the next whole item, so the replacement leaves its
    // neighbours intact. The text has 2500017 bytes; at a quarter the search begins at offset
    // 625004 and finds the item at 625009.
    if (at < 1.0) {
      const std::string bad = R"({"b":1,"a":[2],})";
      where = text.find("},{", where) + 2;
      text.replace(where, item.size(), bad);
      // The fault is the closing brace after the trailing comma, the last byte of the bad item.
      // Columns count from 1, so an item at offset 625009 with 16 bytes gives column 625025.
      expected = "key must be a string at line 1 column " + std::to_string(where + bad.size());
    } else {
      // Without the closing bracket the array never ends, and the error is placed one column past
      // the last byte left.
      text.pop_back();
      expected = "EOF while parsing a list at line 1 column " + std::to_string(text.size() + 1);
    }
    auto out = canonicalize(text);
    ASSERT_FALSE(out) << at;
    EXPECT_EQ(out.error(), expected) << at;
  }
}

TEST(Json, RefusesWhatIsNotOneValidValue) {
  const std::string deep(kMaxDepth + 1, '[');
  const char* bad[] = {
      "",           "[1,]",        "{\"a\" 1}",     "{a:1}",       "[1 2]",     "tru",
      "01",         "1.",          "[1] x",         "[\"\\x\"]",   "\"a\nb\"",  "{\"a\":1,}",
      "\"\xff\"",    "\"\xc3\x28\"",  "NaN",         "'s'",       "[1]]",
  };
  // validate answers the error text, so having a value means that the input was refused.
  for (const char* text : bad) EXPECT_TRUE(validate(text).has_value()) << text;
  // The brackets are balanced here, so depth is the only reason to refuse: 513 levels fail, while
  // the 511 below pass.
  EXPECT_TRUE(validate(deep + std::string(kMaxDepth + 1, ']')).has_value());
  const std::string ok_deep(kMaxDepth - 1, '[');
  EXPECT_FALSE(validate(ok_deep + std::string(kMaxDepth - 1, ']')).has_value());
  EXPECT_FALSE(validate(" {\"a\":\"\\u0000\"} ").has_value());
}

TEST(Json, AsciiOnlyWritesWiderCharactersAsEscapes) {
  struct Case {
    std::string in, out;
  };
  // Escapes already in the text stay as they are. For the pair, U+1F600 less 0x10000 is 0xF600;
  // its upper ten bits, 0x3D, give d83d and its lower ten, 0x200, give de00.
  const Case cases[] = {
      {R"({"a":"plain \"q\" \u00e9"})", R"({"a":"plain \"q\" \u00e9"})"},
      {"[\"caf\xc3\xa9\",\"\xe2\x82\xac 5\"]", R"(["caf\u00e9","\u20ac 5"])"},
      // above U+FFFF: a surrogate pair, as JSON writes it
      {"{\"\xf0\x9f\x98\x80\":\"x\xf0\x9f\x98\x80y\"}", R"({"\ud83d\ude00":"x\ud83d\ude00y"})"},
      // a long ASCII run before and after
      {"\"" + std::string(100, 'a') + "\xc3\xa9" + std::string(50, 'b') + "\"",
       "\"" + std::string(100, 'a') + "\\u00e9" + std::string(50, 'b') + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_only(c.in), c.out) << c.in;
}

TEST(Json, ObjectMembersAndValuesKeepTextOrder) {
  // The brace inside a string must not end the object, and values keep their inner white space,
  // because splitting does not rewrite them.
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
  // Half a surrogate pair stands for no character, so it becomes U+FFFD and the x after it
  // survives.
  EXPECT_EQ(unescape_string(R"("\ud800x")"), "\xef\xbf\xbdx");
  EXPECT_EQ(quote(std::string("a\"\\\n\x01", 5)), R"("a\"\\\n\u0001")");
  // The explicit length carries the zero byte into the string; without it the constructor would
  // stop at "nul".
  EXPECT_EQ(quote(std::string("nul\0end", 7)), R"("nul\u0000end")");
  EXPECT_EQ(quote("ok\xff\xc3"), "\"ok\xef\xbf\xbd\xef\xbf\xbd\"");
  // These three bytes encode a surrogate, which UTF-8 forbids, so the text validates only if quote
  // replaces them.
  EXPECT_FALSE(validate(quote("bad \xed\xa0\x80 surrogate")).has_value());
}

TEST(JsonReader, ReadsOrSaysWhatWasExpected) {
  struct Case {
    const char* text;
    std::string (*read)(const Value&);
    const char* answer;
  };
  // The equals sign marks a value that was read, so it cannot be mistaken for an error text.
  // Lambdas without captures convert to the plain function pointer in Case.
  auto as_string = [](const Value& v) { auto r = v.string(); return r ? "=" + *r : r.error(); };
  auto as_nullable = [](const Value& v) {
    // The outer test asks whether the read succeeded, the inner one whether it gave a string or
    // null.
    auto r = v.string_or_null();
    return r ? (*r ? "=" + **r : std::string("=null")) : r.error();
  };
  auto as_array = [](const Value& v) { auto r = v.array(); return r ? "=" + std::string(*r) : r.error(); };
  auto as_i32 = [](const Value& v) { auto r = v.int32(); return r ? "=" + std::to_string(*r) : r.error(); };
  const char* whole = "expected a whole number from -2147483648 to 2147483647";
  const Case cases[] = {
      {R"("a\"b")", as_string, "=a\"b"},
      {"5", as_string, "expected a string"},
      {"null", as_string, "expected a string"},
      {"null", as_nullable, "=null"},
      {R"("p")", as_nullable, "=p"},
      {"[]", as_nullable, "expected a string or null"},
      {"[1,{}]", as_array, "=[1,{}]"},
      {"{}", as_array, "expected an array"},
      {R"("[]")", as_array, "expected an array"},
      {"-2147483648", as_i32, "=-2147483648"},
      {"2147483648", as_i32, whole},
      {"1.5", as_i32, whole},
      {"1e3", as_i32, whole},
      {R"("1")", as_i32, whole},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(Value(c.text)), c.answer) << c.text;
}

TEST(JsonReader, ObjectMembersByKeyTheLastOfARepeatedKeyCounts) {
  EXPECT_EQ(Object::read("[]").error(), "expected an object");
  auto object = Object::read(R"({"a":1,"b":"x","a":2})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->find("a")->text(), "2");
  EXPECT_FALSE(object->find("c"));
  EXPECT_EQ(object->require("c").error(), "missing member `c`");
  // A repeated member does not make read or find fail; it is reported only when repeated is
  // called.
  EXPECT_EQ(object->repeated(), "member `a` is given twice");
  EXPECT_FALSE(Object::read(R"({"a":1,"b":2})")->repeated());
  EXPECT_EQ(member_error("b", "expected a string"), "member `b`: expected a string");
}

// The one-pass validator is checked against simdjson's full parser on many
// small corruptions of real-looking documents: whatever simdjson accepts must
// be accepted, canonical output must parse again and be a fixed point, and
// anything accepted beyond simdjson must be the one known difference: a lone
// surrogate escape, which JSON allows (and JavaScript writes) but simdjson
// declines.
// A \uD800-\uDFFF escape: JSON allows it alone, simdjson does not.
bool has_surrogate_escape(const std::string& text) {
  for (std::size_t i = text.find("\\u"); i != std::string::npos; i = text.find("\\u", i + 1)) {
    // First hex digits d8 to df mark a surrogate, so either half of a proper pair matches as well.
    if (i + 3 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool simdjson_accepts(const std::string& text) {
  // One parser serves every call and keeps its buffers. A new parse invalidates the previous
  // document, which does no harm as only the error code is used.
  static simdjson::dom::parser parser;
  return !parser.parse(text).error();
}

TEST(Json, AgreesWithSimdjsonOnCorruptedDocuments) {
  const std::string seeds[] = {
      R"({"type":"rectangle","id":"a\"b","x":-1.5e3,"points":[[0,0],[10.25,-3]],"boundElements":null,"locked":false,"text":"\u00e9\n"})",
      R"([{"b":{"d":[1,2,{"e":true}],"c":"x"},"a":[]},"s",0,-0.0,1E+2])",
      R"({"appState":{"zoom":{"value":1},"gridSize":null,"name":"\ud83d\ude00 r\u00e9sum\u00e9"}})",
  };
  const char alphabet[] = "{}[]\",:\\ 0123456789.-+eEtrufalsn\x01\xc3\xa9x";
  // The fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 random(7);
  int accepted = 0, rejected = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 3];
    int edits = 1 + random() % 3;
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, where only an insertion has an effect. The added one also
      // keeps the modulo from dividing by zero once the text is empty.
      std::size_t at = random() % (text.size() + 1);
      // The size of the array counts its terminating null, which is left out of the draw. \xc3 and
      // \xa9 are drawn singly, so an edit can leave half a character.
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(text.begin() + at, c); break;
        default: if (at < text.size()) text.erase(at, 1);
      }
    }
    auto ours = canonicalize(text);
    bool theirs = simdjson_accepts(text);
    if (theirs) {
      ASSERT_TRUE(ours) << text << " -> " << ours.error();
    }
    if (!ours) {
      ++rejected;
      // The assertion above has already shown that simdjson refuses this text too.
      continue;
    }
    ++accepted;
    if (!theirs) {
      bool known = has_surrogate_escape(text);
      EXPECT_TRUE(known) << "accepted what simdjson refuses: " << text;
      // String tokens are copied as written, so the canonical form keeps the lone surrogate and
      // simdjson would refuse it as well.
      continue;
    }
    EXPECT_TRUE(simdjson_accepts(*ours)) << *ours;
    auto again = canonicalize(*ours);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *ours);
  }
  // The corruptions must exercise both answers.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(rejected, 1000);
}

// The writer puts the commas and escapes; what it writes is valid JSON that
// reads back as the values given.
TEST(JsonWriter, NestsSeparatesAndEscapes) {
  // The text already there must survive, because the writer appends.
  std::string text = "prefix:";
  Writer out(text);
  out.begin_object();
  out.key("a\"b").string("line\nbreak \xe2\x98\x95");
  out.key("list").begin_array().number(-3).boolean(true).null().string_or_null(std::nullopt).raw(R"({"x":[1]})");
  // Empty containers take commas like any other item; the last end_array closes the list itself.
  out.begin_object().end_object().begin_array().end_array().end_array();
  out.key("name").string_or_null("n");
  out.end_object();
  EXPECT_EQ(text, "prefix:" R"({"a\"b":"line\nbreak )" "\xe2\x98\x95" R"(","list":[-3,true,null,null,{"x":[1]},{},[]],"name":"n"})")
      << text;
  // Skips the seven characters of "prefix:", which are not JSON.
  EXPECT_FALSE(validate(text.substr(7)));
}

}  // namespace
}  // namespace skevo::json
