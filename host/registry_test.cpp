/*
 * Checks the table of calls against what is derived from it: the lane each path is put on, the
 * lookup of a service's row by its two parts, and the typed client. The first test walks the rows
 * and then tries sample paths; the second compares the generated client with the copy in the
 * source tree, which it can first rewrite.
 */
#include "host/registry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "host/bridge.hpp"

namespace skevo {
namespace {

TEST(Registry, NamesAreUniqueAndEachRowRunsOnItsKindsLane) {
  std::set<std::string_view> seen;
  for (const auto& call : calls()) {
    EXPECT_TRUE(seen.insert(call.name).second) << call.name;
    EXPECT_FALSE(call.answer.empty()) << call.name;
    // A dialog waits for the user: never on a lane other calls queue on.
    if (call.kind == CallKind::Dialog) {
      EXPECT_EQ(call.mode, CommandMode::Task) << call.name;
    }
    // A dialog row may have a dotted name without being of kind Service, so the name's prefix is
    // accepted in place of the kind. Looking for "dialog." with rfind from position 0 matches only
    // at the start of the name.
    EXPECT_EQ(call.is_service(), call.kind == CallKind::Service || call.name.rfind("dialog.", 0) == 0) << call.name;
  }
  struct Case {
    std::string_view path;
    BridgeLane lane;
  };
  for (const auto& c : std::vector<Case>{{"/load_canvas", BridgeLane::Reads},
                                         {"/save_canvas", BridgeLane::Commands},
                                         {"/sync_now", BridgeLane::OwnThread},
                                         {"/choose_sync_folder", BridgeLane::OwnThread},
                                         {"/service/dialog/open", BridgeLane::OwnThread},
                                         {"/service/updater/check", BridgeLane::OwnThread},
                                         {"/service/fs/read_file", BridgeLane::Commands},
                                         {"/fs.read_file", BridgeLane::Commands},
                                         {"/service/fs/nope", BridgeLane::Commands}}) {
    EXPECT_EQ(lane_of(c.path), c.lane) << c.path;
  }
  EXPECT_NE(find_service_call("fs", "read_file"), nullptr);
  EXPECT_EQ(find_service_call("fs", "read"), nullptr);
  EXPECT_EQ(find_service_call("fs.read", "file"), nullptr);
}

// The page's typed client is written from the registry; the copy in the
// tree must be what the registry writes now.
TEST(Registry, ThePagesTypedClientIsTheOneTheRegistryWrites) {
  const std::string path = SKEVO_SOURCE_DIR "/web/src/native/calls.ts";
  std::string expected = typescript_client();
  // The temporary stream is closed at the end of its statement, so the new text is on disk before
  // it is read back below.
  if (const char* write = std::getenv("SKEVO_WRITE_CLIENT"); write && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << expected;
  }
  std::ifstream file(path, std::ios::binary);
  std::string actual((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected) << path << " is out of date: run this test with SKEVO_WRITE_CLIENT=1";
  // These fixed rows also catch a wrong generator, which the comparison above would pass once the
  // file had been rewritten from it.
  EXPECT_NE(expected.find("  load_canvas: { args: { id: string }; answer: RawRecord | null };"), std::string::npos);
  EXPECT_NE(expected.find(R"(  "fs.write_file": { args: { path: string; data: number[] }; answer: null };)"),
            std::string::npos);
}

}  // namespace
}  // namespace skevo
