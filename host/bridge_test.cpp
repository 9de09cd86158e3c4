/*
 * Drives a Bridge in process: requests built by hand go through handle, precheck and
 * read_bridge_body, and the tests compare the status, headers and body that come back. Lambdas
 * stand in for the commands and services and log what they are called with, so an empty log shows
 * that a refusal came before any of them ran. The log belongs to the test and is captured by
 * address, so it is declared before the bridge that writes to it. The asset tests pack short texts
 * with Brotli into a table and ask an AssetServer to resolve request paths against it.
 */
#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>

#include "host/assets.hpp"

namespace skevo {
namespace {

// Shared by app() and the bridges under test, so that the two agree; a test that wants a refusal
// changes the token on the request.
constexpr const char* kToken = "the-page-token";

// A call from the app's own page, with the token its script sends.
BridgeRequest app(std::string method, std::string path, std::string body = "") {
  // The braces fill method, path, origin and body, in that order. Requests that other tests write
  // with bare braces set no token.
  BridgeRequest request{std::move(method), std::move(path), std::string(kAppOrigin), std::move(body)};
  request.token = kToken;
  return request;
}

// Keeps the bare pointer, so the vector must outlive the bridge. A call is logged before its
// answer is chosen, which means failing commands count as calls too. The empty third argument
// leaves out a service handler, and the fourth fixes the token.
Bridge echo_bridge(std::vector<std::string>* calls) {
  return Bridge({kAppOrigin}, [calls](std::string_view name, std::string_view args) -> std::pair<bool, std::string> {
    calls->push_back(std::string(name) + " " + std::string(args));
    if (name == "fails") return {false, "it \"failed\""};
    // UTF-8 bytes: c3 a9 is U+00E9 and e2 98 95 is U+2615, a two-byte and a three-byte character.
    if (name == "label") return {true, "{\"text\":\"caf\xc3\xa9 \xe2\x98\x95\"}"};
    if (name == "refuses") return {false, "no drawing named caf\xc3\xa9"};
    return {true, R"({"ok":true})"};
  }, {}, kToken);
}

TEST(Bridge, OnlyTheAppsOwnOriginReachesACommand) {
  std::vector<std::string> calls;
  Bridge bridge = echo_bridge(&calls);
  // No origin at all, the text "null" that browsers send for an opaque origin, another site, and
  // three near misses: a longer host, upper case and a trailing slash.
  const std::optional<std::string> foreign[] = {std::nullopt,
                                                std::string("null"),
                                                std::string("https://libraries.excalidraw.com"),
                                                std::string("skevo://localhost.evil"),
                                                std::string("SKEVO://LOCALHOST"),
                                                std::string("skevo://localhost/")};
  for (const auto& origin : foreign) {
    BridgeResponse response = bridge.handle({"POST", "/list_canvases", origin, "{}"});
    EXPECT_EQ(response.status, 403) << origin.value_or("<none>");
    // With no Access-Control-Allow-Origin on the refusal, a browser keeps even the error text from
    // the foreign page's script.
    EXPECT_TRUE(response.headers.empty());
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(bridge.handle(app("POST", "/list_canvases", "{}")).status, 200);
  // The log holds just the accepted call, so the six refused ones before it left no trace and did
  // not disturb the bridge.
  EXPECT_EQ(calls, std::vector<std::string>{"list_canvases {}"});
}

// The app's origin is not enough: a frame that shares it (a document
// written into an embed) has no token, and neither has any other script.
TEST(Bridge, OnlyCallsCarryingThePagesTokenReachACommand) {
  std::vector<std::string> calls;
  Bridge bridge = echo_bridge(&calls);
  // Absent, empty, wrong in the last letter's case, and right but with more after it: comparing
  // without case or only up to the expected length would let one of these in.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>("the-page-tokeN"),
                                                  std::optional<std::string>("the-page-token-and-more")}) {
    BridgeRequest call = app("POST", "/list_canvases", "{}");
    call.token = token;
    BridgeResponse response = bridge.handle(call);
    EXPECT_EQ(response.status, 403) << token.value_or("<none>");
    EXPECT_EQ(response.body, R"("refused: not the app's own page")");
  }
  EXPECT_TRUE(calls.empty());
  // A preflight carries no token; it names the header the call may send.
  BridgeRequest preflight = app("OPTIONS", "/list_canvases");
  preflight.token.reset();
  // Reads the last header, while the preflight test further down reads the first as the allowed
  // origin, so the order in which the bridge adds them matters here.
  EXPECT_EQ(bridge.handle(preflight).headers.back().second, "Content-Type, X-Skevo-Token");
  // Each bridge makes a secret of its own, and the page's script carries it.
  Bridge first({kAppOrigin}, {}), second({kAppOrigin}, {});
  EXPECT_EQ(first.token().size(), 64u);
  EXPECT_NE(first.token(), second.token());
  EXPECT_NE(bridge_script({}, first.token()).find(first.token()), std::string::npos);
}

TEST(Bridge, AnswersErrorsAsJsonStringsAndPreflightsForItsOrigin) {
  std::vector<std::string> calls;
  Bridge bridge = echo_bridge(&calls);
  BridgeResponse failed = bridge.handle(app("POST", "/fails", "{}"));
  EXPECT_EQ(failed.status, 422);
  // The command's plain error text comes back quoted and escaped, so the page can parse a failure
  // as JSON just like an answer.
  EXPECT_EQ(failed.body, R"("it \"failed\"")");
  BridgeResponse preflight = bridge.handle(app("OPTIONS", "/save_canvas", ""));
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.front(), (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kAppOrigin}));
  EXPECT_EQ(bridge.handle(app("GET", "/list_canvases", "")).status, 405);
  // The one call is /fails. Neither the preflight nor the GET, though both carry the right token,
  // got as far as a command.
  EXPECT_EQ(calls.size(), 1u);
}

// The page's engine holds an answer that is all ASCII at one byte a
// character; one character past it would make the whole answer twice as big.
TEST(Bridge, AnswersAreWrittenInAsciiBytes) {
  std::vector<std::string> calls;
  Bridge bridge = echo_bridge(&calls);
  EXPECT_EQ(bridge.handle(app("POST", "/label", "{}")).body, R"({"text":"caf\u00e9 \u2615"})");
  EXPECT_EQ(bridge.handle(app("POST", "/refuses", "{}")).body, R"("no drawing named caf\u00e9")");
}

TEST(Bridge, ABodyOverTheLimitIsRefusedBeforeItIsReadOrKept) {
  std::vector<std::string> calls;
  Bridge bridge = echo_bridge(&calls);
  // Declared too large: refused at once, nothing to read.
  BridgeRequest declared = app("POST", "/save_canvas", "");
  // One byte over is the smallest length to be refused. The body is still empty, so the decision
  // rests on the declared length alone.
  declared.declared_length = kMaxBridgeBody + 1;
  auto refused = bridge.precheck(declared);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, "\"refused: the arguments are larger than 256 MB\"");
  declared.declared_length = 100;
  // An empty result means there is no objection and the body may be read.
  EXPECT_FALSE(bridge.precheck(declared));

  // Undeclared: reading stops at the limit and keeps nothing.
  BridgeRequest streamed = app("POST", "/save_canvas", "");
  std::size_t served = 0;
  // The callback plays the stream: it fills the buffer and returns how many bytes it gave. This
  // one never returns 0, so only the limit can stop the loop.
  read_bridge_body(streamed, [&](char* buffer, std::size_t size) -> long {
    std::fill(buffer, buffer + size, ' ');
    served += size;
    return static_cast<long>(size);  // never ends on its own
  });
  EXPECT_TRUE(streamed.body_too_large);
  EXPECT_TRUE(streamed.body.empty());
  // Clearing a string usually keeps its memory, so the capacity is checked as well as the
  // emptiness.
  EXPECT_LT(streamed.body.capacity(), 64u);  // the memory is given back
  // Reading may run past the limit by 65536 bytes at most.
  EXPECT_LE(served, kMaxBridgeBody + 65536);
  // The body is empty by now, so the 413 has to come from the body_too_large mark.
  EXPECT_EQ(bridge.handle(streamed).status, 413);
  EXPECT_TRUE(calls.empty());

  BridgeRequest small = app("POST", "/list_canvases", "");
  std::string payload = "{}";
  read_bridge_body(small, [&](char* buffer, std::size_t size) -> long {
    std::size_t n = std::min(size, payload.size());
    std::copy_n(payload.data(), n, buffer);
    // What was served is removed, so the first call returns 2 and the next returns 0, which ends
    // the reading.
    payload.erase(0, n);
    return static_cast<long>(n);
  });
  EXPECT_EQ(small.body, "{}");
  EXPECT_EQ(bridge.handle(small).status, 200);
}

TEST(Bridge, RequestsThatWaitForTheUserOrTheNetworkRunOnThreadsOfTheirOwn) {
  EXPECT_EQ(lane_of("/save_canvas"), BridgeLane::Commands);
  EXPECT_EQ(lane_of("/select_local_db_path"), BridgeLane::OwnThread);
  EXPECT_EQ(lane_of("/sync_now"), BridgeLane::OwnThread);
  EXPECT_EQ(lane_of("/service/dialog/open"), BridgeLane::OwnThread);
  EXPECT_EQ(lane_of("/service/updater/check"), BridgeLane::OwnThread);
  // A service path, yet on the command lane: the /service/ prefix alone does not decide the lane.
  EXPECT_EQ(lane_of("/service/fs/write_file"), BridgeLane::Commands);
  EXPECT_EQ(lane_of("/no such"), BridgeLane::Commands);
}

TEST(Bridge, ServicePathsReachTheServicesOnly) {
  std::vector<std::string> calls;
  // The two handlers log in different shapes, "command NAME" and "SERVICE.COMMAND ARGS", so the
  // log tells which of them was reached.
  Bridge bridge({kAppOrigin}, [&](std::string_view name, std::string_view) -> std::pair<bool, std::string> {
    calls.push_back("command " + std::string(name));
    return {true, "null"};
  }, [&](std::string_view service, std::string_view command, std::string_view args) -> std::pair<bool, std::string> {
    calls.push_back(std::string(service) + "." + std::string(command) + " " + std::string(args));
    return {true, "true"};
  }, kToken);
  EXPECT_EQ(bridge.handle(app("POST", "/service/fs/read_text_file", R"({"path":"/x"})")).body, "true");
  EXPECT_EQ(bridge.handle({"POST", "/service/fs/read_text_file", std::string("https://evil.example"), "{}"}).status, 403);
  EXPECT_EQ(calls, std::vector<std::string>{R"(fs.read_text_file {"path":"/x"})"});
  // A service path has exactly two plain names after /service/: dots are refused here, and a third
  // name below.
  EXPECT_EQ(Bridge::service_of("/service/../etc"), std::nullopt);
  EXPECT_EQ(Bridge::service_of("/service/fs/a/b"), std::nullopt);
}

TEST(Bridge, CommandNamesComeFromPlainPaths) {
  EXPECT_EQ(Bridge::command_of("/save_canvas"), "save_canvas");
  // A command path is one slash and one lower-case name. Percent signs are refused, not decoded.
  for (const char* bad : {"", "/", "save_canvas", "/../etc", "/a/b", "/Save", "/a%20b"}) {
    EXPECT_EQ(Bridge::command_of(bad), std::nullopt) << bad;
  }
}

// A table as the build makes it, from plain texts.
struct Table {
  std::vector<std::string> paths, packed, plain;
  std::vector<EmbeddedAsset> assets;
  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, text] : files) {
      // Goes in as the room in out and comes back as the packed length, to which out is then cut.
      std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
      std::string out(size, '\0');
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
      out.resize(size);
      paths.push_back(path);
      packed.push_back(out);
      plain.push_back(text);
    }
    // A second loop, because the assets point into the strings of packed: adding to that vector
    // can move its strings, and the bytes of a short one move with it. For the same reason the
    // Table must outlive a server that uses it.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      assets.push_back({paths[i], {reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size()}, plain[i].size()});
    }
  }
};

TEST(Bridge, PageSettingsAreWrittenAsJavaScriptStrings) {
  std::string script = bridge_script({"http://127.0.0.1:8123/libraries.json", "a\"b\\c</script>"}, kToken);
  EXPECT_NE(script.find(R"(libraryCatalogueUrl: "http://127.0.0.1:8123/libraries.json")"), std::string::npos);
  // A value cannot end the string it is written into.
  EXPECT_NE(script.find(R"(libraryFilesBase: "a\"b\\c</script>")"), std::string::npos);
  // An unset value is written as an empty string, so the key is present in the script either way.
  EXPECT_NE(bridge_script({}, kToken).find(R"(libraryCatalogueUrl: "")"), std::string::npos);
}

TEST(Assets, LookupTriesThePathThenHtmlThenIndexThenTheAppPage) {
  Table table({{"/index.html", "<app>"}, {"/about.html", "about"}, {"/docs/index.html", "docs"}, {"/assets/app.js", "js()"}});
  AssetServer server(table.assets);
  struct Case {
    const char* request;
    const char* path;
    const char* body;
  };
  // "/docs" is no entry, nor is "/docs.html", so "/docs/index.html" answers. "/canvas/c_123"
  // matches nothing and gets the app page, as does the path with dots, which is just one more name
  // that the table lacks.
  const Case cases[] = {
      {"/assets/app.js", "/assets/app.js", "js()"}, {"/about", "/about.html", "about"},
      {"/docs", "/docs/index.html", "docs"},        {"/docs/", "/docs/index.html", "docs"},
      {"/", "/index.html", "<app>"},                {"/canvas/c_123", "/index.html", "<app>"},
      {"/assets/missing.js", "/index.html", "<app>"}, {"", "/index.html", "<app>"},
      {"/../../etc/passwd", "/index.html", "<app>"},
  };
  for (const Case& c : cases) {
    auto served = server.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.path) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
  }
  EXPECT_EQ(server.serve("/about")->mime_type, "text/html; charset=utf-8");
  AssetServer empty({});
  // Without an /index.html there is nothing to fall back on, and the result is empty.
  EXPECT_FALSE(empty.serve("/"));
}

TEST(Assets, MimeTypesByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/a.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/fonts/Virgil.woff2"), "font/woff2");
  // The dot belongs to the directory, so the file has no extension and gets the general type.
  EXPECT_EQ(mime_type_for("/dir.v2/file"), "application/octet-stream");
}

}  // namespace
}  // namespace skevo
