/*
 * Drives the service layer from the page's side: each test sends a service name, a command and
 * JSON arguments through Services::call and checks the JSON text or error that comes back. The
 * fixture supplies fake platform hooks and a scripted file dialog, so a test chooses what the user
 * picks and then sees which paths became readable or writable. Grants build up inside one Services
 * object, so the order of calls within a test matters: dialog or hand-over first, file access
 * after. Real files, links and a named pipe in a temporary folder stand behind the path checks.
 */
#include "host/services.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/command_test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// Answers dialogs from a list, as a user would.
class ScriptedDialogs : public FileDialogs {
 public:
  std::optional<std::string> next;
  FileDialogOptions asked;
  Result<std::optional<std::string>> open_file(const FileDialogOptions& o) override { return take(o); }
  Result<std::optional<std::string>> save_file(const FileDialogOptions& o) override { return take(o); }

 private:
  // Records the question and moves the answer out, so one scripted answer serves one dialog. A
  // second dialog with no new answer reads nullopt, which means cancelled.
  Result<std::optional<std::string>> take(const FileDialogOptions& o) {
    asked = o;
    return std::exchange(next, std::nullopt);
  }
};

class ServicesTest : public ::testing::Test {
 protected:
  // Services takes the platform by value, so a hook set on the fixture's platform after this point
  // reaches nothing until the test builds services anew. Rebuilding also starts with an empty
  // FileScope and drops earlier grants.
  void SetUp() override {
    dir = testing::make_temp_dir();
    platform.dialogs = &dialogs;
    platform.open_uri = [this](const std::string& uri) -> Result<bool> {
      opened.push_back(uri);
      return true;
    };
    services = std::make_unique<Services>(platform);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string ok(std::string_view service, std::string_view command, const std::string& args) {
    Answer answer = services->call(service, command, args);
    EXPECT_TRUE(answer) << service << "." << command << ": " << answer.error();
    return answer ? *answer : "";
  }
  std::string err(std::string_view service, std::string_view command, const std::string& args) {
    Answer answer = services->call(service, command, args);
    EXPECT_FALSE(answer) << service << "." << command << " answered " << (answer ? *answer : "");
    return answer ? "" : answer.error();
  }
  // The path goes into the JSON unescaped, which works only for paths without quotes, backslashes
  // or control characters.
  std::string path_arg(const fs::path& p) { return R"({"path":")" + p.string() + R"("})"; }

  fs::path dir;
  ScriptedDialogs dialogs;
  ServicePlatform platform;
  std::unique_ptr<Services> services;
  std::vector<std::string> opened;
};

TEST_F(ServicesTest, OnlyThePermissionTableIsReachable) {
  for (auto [service, command] : std::initializer_list<std::pair<const char*, const char*>>{
           {"fs", "remove"}, {"fs", "rename"}, {"fs", "read_dir"}, {"notification", "create_channel"}, {"clipboard", "read_text"}, {"log", "log"}, {"process", "kill"},
           {"shell", "execute"}, {"opener", "open_path"}}) {
    EXPECT_EQ(err(service, command, "{}").rfind("refused: ", 0), 0u) << service << "." << command;
  }
  EXPECT_TRUE(service_command_allowed("fs", "write_file"));
  EXPECT_TRUE(service_command_allowed("notification", "notify"));
  EXPECT_FALSE(service_command_allowed("updater", "uninstall"));
}

TEST_F(ServicesTest, FilesAreReachableOnlyWhereTheUserPointedADialog) {
  fs::path secret = dir / "secret.txt";
  std::ofstream(secret) << "private";
  EXPECT_NE(err("fs", "read_text_file", path_arg(secret)).find("was not chosen in a file dialog"), std::string::npos);
  EXPECT_FALSE(services->call("fs", "write_text_file", R"({"path":")" + secret.string() + R"(","contents":"x"})"));

  dialogs.next = secret.string();
  EXPECT_EQ(ok("dialog", "open", R"({"title":"Import Drawing","filters":[{"name":"Excalidraw Drawing","extensions":["excalidraw","json"]}]})"),
            "\"" + secret.string() + "\"");
  EXPECT_EQ(dialogs.asked.title, "Import Drawing");
  EXPECT_EQ(dialogs.asked.extensions, (std::vector<std::string>{"excalidraw", "json"}));
  EXPECT_EQ(ok("fs", "read_text_file", path_arg(secret)), "\"private\"");
  // Chosen to open is not chosen to overwrite.
  EXPECT_FALSE(services->call("fs", "write_text_file", R"({"path":")" + secret.string() + R"(","contents":"x"})"));
  EXPECT_EQ(testing::read_text(secret), "private");

  fs::path out = dir / "Plan.excalidraw";
  dialogs.next = out.string();
  // The save dialog's choice does not exist yet; the grant must still let the first write create
  // it.
  ok("dialog", "save", R"({"title":"Export Drawing","defaultPath":"Plan.excalidraw"})");
  EXPECT_EQ(dialogs.asked.proposed_name, "Plan.excalidraw");
  ok("fs", "write_text_file", R"({"path":")" + out.string() + R"(","contents":"{\"type\":\"excalidraw\"}"})");
  EXPECT_EQ(testing::read_text(out), "{\"type\":\"excalidraw\"}");
  // Each number is one byte: 137 is 0x89, and 80, 78, 71 are P, N, G. The expected text has just
  // these four bytes, so the write replaces the earlier contents instead of adding to them.
  ok("fs", "write_file", R"({"path":")" + out.string() + R"(","data":[137,80,78,71]})");
  EXPECT_EQ(testing::read_text(out), "\x89PNG");
  // A byte ends at 255, so 256 must fail the call rather than wrap to 0.
  EXPECT_FALSE(services->call("fs", "write_file", R"({"path":")" + out.string() + R"(","data":[256]})"));

  dialogs.next = std::nullopt;  // cancelled
  EXPECT_EQ(ok("dialog", "open", "{}"), "null");
}

TEST_F(ServicesTest, FilesHandedToTheAppAreTakenOnceAndThenReadable) {
  fs::path plan = dir / "plan.excalidraw", other = dir / "other.txt";
  std::ofstream(plan) << "{}";
  std::ofstream(other) << "not named";
  std::vector<std::string> handed = {plan.string()};
  platform.take_opened_files = [&] { return std::exchange(handed, {}); };
  services = std::make_unique<Services>(platform);

  // Being in the hand-over list grants nothing by itself; the read works only after
  // take_opened_files has returned the path to the page.
  EXPECT_NE(err("fs", "read_text_file", path_arg(plan)).find("was not chosen in a file dialog"), std::string::npos);
  EXPECT_EQ(ok("window", "take_opened_files", "{}"), "[\"" + plan.string() + "\"]");
  EXPECT_EQ(ok("window", "take_opened_files", "{}"), "[]");
  EXPECT_EQ(ok("fs", "read_text_file", path_arg(plan)), "\"{}\"");
  // The bytes 0x7B 0x7D regroup into the six-bit values 30, 55 and 52, which base64 writes as e, 3
  // and 0, with one = as padding.
  EXPECT_EQ(ok("fs", "read_file", path_arg(plan)), "\"e30=\"");  // the bytes, as base64
  EXPECT_FALSE(services->call("fs", "read_text_file", path_arg(other)));
  EXPECT_FALSE(services->call("fs", "write_text_file", R"({"path":")" + plan.string() + R"(","contents":"x"})"));

  // A folder handed over is named with a "/" at its end (the page imports it
  // whole through the store), and its files are not made readable by that.
  fs::create_directories(dir / "Trip");
  std::ofstream(dir / "Trip" / "map.excalidraw") << "{}";
  handed = {(dir / "Trip").string()};
  EXPECT_EQ(ok("window", "take_opened_files", "{}"), "[\"" + (dir / "Trip").string() + "/\"]");
  EXPECT_FALSE(services->call("fs", "read_text_file", path_arg(dir / "Trip" / "map.excalidraw")));
}

TEST_F(ServicesTest, TricksWithPathsAreRefused) {
  fs::path chosen = dir / "a" / "chosen.txt";
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "ok";
  dialogs.next = chosen.string();
  ok("dialog", "open", "{}");
  fs::path link = dir / "link.txt";
  fs::create_symlink(chosen, link);
  // The first, second and fourth lead to the very file that was chosen, so their refusal rests on
  // how the path is written or on its last part being a link. The third is relative, and the fifth
  // has a 0xFF byte, which never occurs in UTF-8.
  const std::string tricks[] = {
      (dir / "a" / ".." / "a" / "chosen.txt").string(),
      (dir / "a" / "." / "chosen.txt").string(),
      "a/chosen.txt",
      link.string(),
      dir.string() + "/a/\xff.txt",
  };
  for (const auto& path : tricks) EXPECT_FALSE(services->call("fs", "read_text_file", R"({"path":")" + path + R"("})")) << path;
  // Choosing the link itself succeeds as a dialog, but the later read is refused: the grant does
  // not lift the check for links.
  dialogs.next = link.string();
  ok("dialog", "open", "{}");
  EXPECT_NE(err("fs", "read_text_file", path_arg(link)).find("symbolic link"), std::string::npos);
  EXPECT_FALSE(services->call("fs", "read_text_file", "not json"));
  EXPECT_FALSE(services->call("fs", "read_text_file", R"({"path":7})"));
}

// A handed named pipe is refused at once (it would hold the lane), and a
// chosen file whose folder is swapped for a link afterwards is not read.
TEST_F(ServicesTest, APipeAndAFolderSwappedForALinkAreRefused) {
  fs::path pipe = dir / "pipe.excalidraw";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::vector<std::string> handed = {pipe.string()};
  platform.take_opened_files = [&] { return std::exchange(handed, {}); };
  services = std::make_unique<Services>(platform);
  ok("window", "take_opened_files", "{}");
  // Nothing writes to the pipe, and opening one for reading blocks until a writer appears, so the
  // type has to be checked before the open or this call would hang.
  EXPECT_EQ(err("fs", "read_text_file", path_arg(pipe)), "refused: " + pipe.string() + " is not a plain file");

  fs::path chosen = dir / "work" / "plan.excalidraw";
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "mine";
  dialogs.next = chosen.string();
  ok("dialog", "open", "{}");
  EXPECT_EQ(ok("fs", "read_text_file", path_arg(chosen)), "\"mine\"");
  fs::path secret = dir / "secret" / "plan.excalidraw";
  fs::create_directories(secret.parent_path());
  std::ofstream(secret) << "someone else's";
  // The granted path text stays the same, but it now resolves into the folder secret instead of
  // work. A comparison of the text alone would pass; only the location recorded at the grant tells
  // them apart.
  fs::rename(dir / "work", dir / "work-away");
  fs::create_directory_symlink(dir / "secret", dir / "work");
  EXPECT_EQ(err("fs", "read_text_file", path_arg(chosen)),
            "refused: " + chosen.string() + " now leads elsewhere than when it was chosen");
}

TEST_F(ServicesTest, NotificationsAreGrantedAndShown) {
  std::vector<std::string> shown;
  platform.notify = [&](std::string_view title, std::string_view body) {
    shown.push_back(std::string(title) + ": " + std::string(body));
  };
  services = std::make_unique<Services>(platform);
  EXPECT_EQ(ok("notification", "is_permission_granted", "{}"), "true");
  EXPECT_EQ(ok("notification", "request_permission", "{}"), "\"granted\"");
  ok("notification", "notify", R"({"title":"Saved","body":"Plan was exported"})");
  EXPECT_EQ(shown, std::vector<std::string>{"Saved: Plan was exported"});
}

TEST_F(ServicesTest, TheOpenerTakesWebMailAndPhoneAddressesOnly) {
  ok("opener", "open_url", R"({"url":"https://excalidraw.com/"})");
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "skevo://localhost/"}) {
    EXPECT_FALSE(services->call("opener", "open_url", std::string(R"({"url":")") + url + R"("})")) << url;
  }
  // The list holds one entry, so the three refused addresses never reached the open_uri hook.
  EXPECT_EQ(opened, std::vector<std::string>{"https://excalidraw.com/"});
  // A build without the updater says so, and checks nothing.
  EXPECT_FALSE(services->call("updater", "check", "{}"));
  EXPECT_EQ(ok("updater", "status", "{}"), R"({"built":false,"installable":false,"reason":null})");
}

}  // namespace
}  // namespace skevo
