/*
 * These tests drive the updater from version comparison up to whole checks, using temporary
 * directories, locally made minisign keys and a shell script in place of the download process. The
 * addresses under u.example are parsed but not fetched, and the endpoint checks aim at port 1 of
 * the local machine, where a refused connection is the expected outcome. The signature tests share
 * a fixture that needs the minisign program on the path. Some expectations depend on the user
 * running them, because root can write to read-only directories and give files to other owners.
 */
#include "host/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "store/test_support.hpp"

namespace skevo {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that signed bytes arrive unchanged. A missing file gives an empty string, so
// its absence shows up as a content mismatch in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is flushed and closed before this returns and the next command
// or read sees the whole text. New files get no execute permission.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Encodes a whole file as unbroken, padded base64, the form in which keys and signatures are
// handed to verify_minisign. For example, the three bytes of "sig" form 0x736967, whose six-bit
// groups 28, 54, 37 and 39 give "c2ln".
std::string base64_of_file(const fs::path& path) {
  std::string text = read_file(path);
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Adding to i, not subtracting from the unsigned size, keeps files shorter than two bytes from
  // wrapping round to a huge bound.
  for (; i + 2 < text.size(); i += 3) {
    // The casts stop bytes from 0x80 up being sign-extended where char is signed, which would
    // overwrite the neighbouring bytes in n.
    unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += digits[(n >> s) & 63];
  }
  // One byte left over fills two digits and needs "=="; two bytes fill three digits and need one
  // "=". A length divisible by three, zero included, takes neither branch.
  if (i + 1 == text.size()) {
    unsigned n = (unsigned char)text[i] << 16;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// A failed assertion returns from this helper alone, not from its caller. GoogleTest still skips
// the test body when that happens during SetUp.
void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Updater, EndpointAddressAndVersionOrder) {
  EXPECT_EQ(endpoint_address("https://u.example/{{target}}-{{arch}}/{{current_version}}", "linux", "x86_64", "0.6.9"),
            "https://u.example/linux-x86_64/0.6.9");
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // Numbers compare by value, so 0.6.10 follows 0.6.9 although text order would reverse them.
  // Build metadata does not count, a pre-release precedes its release, and a numeric pre-release
  // part precedes a textual one. The last five rows are malformed and must give no order at all.
  for (const Case& c : std::initializer_list<Case>{
           {"0.7.0", "0.6.9", 1},
           {"0.6.10", "0.6.9", 1},
           {"0.6.9", "0.6.9", 0},
           {"0.6.9+build.5", "0.6.9", 0},
           {"1.0.0-rc.1", "1.0.0", -1},
           {"1.0.0-alpha", "1.0.0-alpha.1", -1},
           {"1.0.0-alpha.10", "1.0.0-alpha.9", 1},
           {"1.0.0-2", "1.0.0-beta", -1},
           {"0.6.8", "0.6.9", -1},
           {"v0.7.0", "0.6.9", std::nullopt},
           {"0.7", "0.6.9", std::nullopt},
           {"07.0.0", "0.6.9", std::nullopt},
           {"0.7.0-", "0.6.9", std::nullopt},
           {"", "0.6.9", std::nullopt},
       }) {
    // This demands exactly 1, 0 or -1, which is stricter than the sign promised by the header, so
    // returning another magnitude would fail here.
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  }
}

TEST(Updater, ManifestGivesTheDownloadDirectlyOrForThisPlatform) {
  auto direct = parse_manifest(R"({"version":"0.7.0","notes":"Faster","pub_date":"2026-12-01T00:00:00Z",
                                   "url":"https://u.example/skevo","signature":"c2ln"})",
                               "linux-x86_64");
  // The assertion has to stop the test on failure, since the lines after it dereference the
  // result.
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->version, "0.7.0");
  EXPECT_EQ(direct->notes, "Faster");
  EXPECT_EQ(direct->url, "https://u.example/skevo");
  auto nested = parse_manifest(R"({"version":"0.7.0","platforms":{
      "darwin-aarch64":{"url":"https://u.example/mac","signature":"x"},
      "linux-x86_64":{"url":"https://u.example/linux","signature":"y"}}})",
                               "linux-x86_64");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->url, "https://u.example/linux");
  EXPECT_EQ(nested->signature, "y");
  EXPECT_FALSE(nested->notes);

  struct Bad {
    const char* text;
    const char* error;
  };
  // A wrong type and an empty signature are reported like a missing field, while optional notes of
  // the wrong type still reject the manifest. The last row is complete, but for another platform.
  for (const Bad& b : std::initializer_list<Bad>{
           {"<html>", "not JSON"},
           {"[]", "not an object"},
           {R"({"url":"https://x","signature":"s"})", "no text `version`"},
           {R"({"version":7,"url":"https://x","signature":"s"})", "no text `version`"},
           {R"({"version":"soon","url":"https://x","signature":"s"})", "is not a version"},
           {R"({"version":"0.7.0","signature":"s"})", "no `url`"},
           {R"({"version":"0.7.0","url":"https://x"})", "no `signature`"},
           {R"({"version":"0.7.0","url":"https://x","signature":""})", "no `signature`"},
           {R"({"version":"0.7.0","notes":5,"url":"https://x","signature":"s"})", "`notes` is not text"},
           {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})",
            "no download for linux-x86_64"},
       }) {
    auto release = parse_manifest(b.text, "linux-x86_64");
    ASSERT_FALSE(release) << b.text;
    EXPECT_NE(release.error().find(b.error), std::string::npos) << release.error();
  }
}

// Keys and signatures made by Debian's minisign, in both algorithms.
class Signatures : public ::testing::Test {
 protected:
  // Makes two unrelated key pairs; -W leaves the secret keys without a password, so signing can
  // run unattended.
  void SetUp() override {
    dir_ = testing::make_temp_dir();
    run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string() + " >/dev/null");
    run("minisign -G -W -p " + (dir_ / "b.pub").string() + " -s " + (dir_ / "b.key").string() + " >/dev/null");
    // The literal is split because the hex escape would otherwise take in the E as another digit.
    // The length, 26, is the 0x7f byte plus 25 characters.
    write_file(dir_ / "app", std::string("\x7f" "ELF new build of the app\n", 26));
    key_a_ = base64_of_file(dir_ / "a.pub");
    key_b_ = base64_of_file(dir_ / "b.pub");
  }

  // Signs the app file with the named key file and returns the signature as base64. Each call
  // overwrites app.minisig, which tests also read directly, and the fixed trusted comment is text
  // that a later test searches for.
  std::string sign(const std::string& key, bool legacy) {
    fs::path sig = dir_ / "app.minisig";
    std::string flags = legacy ? " -l" : "";
    run("minisign -S" + flags + " -s " + (dir_ / key).string() + " -m " + (dir_ / "app").string() + " -x " +
        sig.string() + " -t 'skevo 0.7.0' >/dev/null");
    return base64_of_file(sig);
  }

  fs::path dir_;
  // Key b signs nothing; it serves as the valid but wrong key.
  std::string key_a_, key_b_;
};

TEST_F(Signatures, BothAlgorithmsVerifyAndAnyChangeIsRefused) {
  std::string data = read_file(dir_ / "app");
  for (bool legacy : {false, true}) {
    std::string signature = sign("a.key", legacy);
    auto ok = verify_minisign(key_a_, signature, data);
    EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();

    std::string tampered = data;
    // Flipping one bit turns the "u" of "build" into "t" and keeps the length, so the change can
    // be noticed only through the content.
    tampered[10] ^= 1;
    auto changed = verify_minisign(key_a_, signature, tampered);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "the update's signature does not match its file");

    // The data is intact here, so the error must name the key as the cause and not the file.
    auto other = verify_minisign(key_b_, signature, data);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "the update is signed by another key");
  }
}

TEST_F(Signatures, AWrongAlgorithmOrAChangedTrustedCommentIsRefused) {
  std::string data = read_file(dir_ / "app");
  // The returned text is not needed; the call is made for the app.minisig it leaves behind.
  sign("a.key", false);
  std::string file = read_file(dir_ / "app.minisig");
  auto rewrite = [&](const std::string& text) {
    write_file(dir_ / "changed.minisig", text);
    return base64_of_file(dir_ / "changed.minisig");
  };
  // The algorithm is the first two bytes of the signature line: "ED" starts
  // "RU" in base64, "Ed" starts "RW" and "AD" starts "QU". The legacy check of
  // a prehashed signature fails, and an unknown algorithm is refused.
  std::size_t line = file.find('\n') + 1;
  // Guards the edits below: they make sense only if the second line really starts with a prehashed
  // signature.
  ASSERT_EQ(file.substr(line, 2), "RU");
  std::string as_legacy = file;
  // Two digits are enough because "D" (0x44) and "d" (0x64) differ only in their upper half, which
  // the second digit carries; their shared lower half sits in the third.
  as_legacy.replace(line, 2, "RW");
  EXPECT_FALSE(verify_minisign(key_a_, rewrite(as_legacy), data));
  std::string unknown = file;
  unknown.replace(line, 2, "QU");
  auto refused = verify_minisign(key_a_, rewrite(unknown), data);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the update signature uses an unknown algorithm");

  std::string comment = file;
  // Both texts are 11 characters long. The file's own signature stays valid, so only the signature
  // over the trusted comment can expose this edit.
  comment.replace(comment.find("skevo 0.7.0"), 11, "skevo 9.9.9");
  auto forged = verify_minisign(key_a_, rewrite(comment), data);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), "the update signature's trusted comment does not match");

  EXPECT_FALSE(verify_minisign(key_a_, "not base64!", data));
  // The signature is the untouched one, as rewrite saves to a different file, so the refusal has
  // to come from the malformed key.
  EXPECT_FALSE(verify_minisign("bm9wZQ==", base64_of_file(dir_ / "app.minisig"), data));
}

TEST(Updater, ReplacesTheExecutableWholeOrNotAtAll) {
  fs::path dir = testing::make_temp_dir();
  fs::path app = dir / "skevo";
  write_file(app, "old build");
  ASSERT_TRUE(replace_executable(app, "new build"));
  EXPECT_EQ(read_file(app), "new build");
  struct stat st {};
  ASSERT_EQ(stat(app.c_str(), &st), 0);
  // The old file was written without execute permission, so 0755 must come from the replacement.
  // The mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers

  // A directory the user cannot write: nothing changes.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  if (access(dir.c_str(), W_OK) != 0) {  // root may write anywhere
    auto refused = replace_executable(app, "newer build");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("cannot replace"), std::string::npos);
    EXPECT_EQ(read_file(app), "new build");
  }
  // Gives the owner write access again, without which the directory's contents could not be
  // removed later.
  fs::permissions(dir, fs::perms::owner_all);

  auto packaged = replace_executable("/usr/bin/skevo", "x");
  ASSERT_FALSE(packaged);
  EXPECT_NE(packaged.error().find("package manager"), std::string::npos);
}

TEST(Updater, SaysWhyAnAppCannotReplaceItself) {
  fs::path dir = testing::make_temp_dir();
  write_file(dir / "skevo", "running build");
  write_file(dir / "theirs", "another user's build");
  // Only root can hand a file to another owner. For other users "theirs" stays their own file, and
  // its row below expects no obstacle.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
  }
  struct Case {
    fs::path executable;
    InstallPlace place;
    const char* why;  // nullptr: it can
  };
  const Case cases[] = {
      {dir / "skevo", {}, nullptr},
      {"/usr/bin/skevo", {}, "/usr/bin/skevo was installed by the system's package manager, which updates it"},
      {dir / "skevo", {.flatpak = true}, "Skevo runs inside a Flatpak, which updates it"},
      {dir / "skevo", {.snap = true}, "Skevo runs inside a Snap, which updates it"},
      {dir / "theirs", {}, root ? "belongs to another user, who updates it" : nullptr},
  };
  for (const auto& c : cases) {
    auto why = why_not_updatable(c.executable, c.place);
    if (!c.why) {
      EXPECT_EQ(why, std::nullopt) << c.executable;
    } else {
      ASSERT_TRUE(why) << c.executable;
      EXPECT_NE(why->find(c.why), std::string::npos) << *why;
    }
  }

  // The place is passed explicitly so that the environment running the tests, itself perhaps a
  // sandbox, cannot alter the result.
  Updater own({"https://127.0.0.1:1/{{target}}/{{current_version}}", "", ""}, dir / "skevo", "0.6.9", {});
  auto status = own.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, R"({"built":true,"installable":true,"reason":null})");
  Updater flatpak({"https://127.0.0.1:1/{{target}}/{{current_version}}", "", ""}, dir / "skevo", "0.6.9",
                  {.flatpak = true});
  status = flatpak.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, R"({"built":true,"installable":false,"reason":"Skevo runs inside a Flatpak, which updates it"})");
  // Such an app still asks whether there is a newer release, to name it.
  auto checked = flatpak.check(2000);
  ASSERT_FALSE(checked);
  // The filled-in address in the error shows that the request was attempted although this app is
  // not installable.
  EXPECT_NE(checked.error().find("https://127.0.0.1:1/linux/0.6.9"), std::string::npos) << checked.error();
  fs::remove_all(dir);
}

TEST(Updater, AnUnreachableEndpointFailsTheCheckAndNothingIsInstalled) {
  fs::path dir = testing::make_temp_dir();
  write_file(dir / "skevo", "running build");
  Updater updater({"https://127.0.0.1:1/{{target}}/{{current_version}}", "", ""}, dir / "skevo", "0.6.9");
  auto checked = updater.check(2000);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("https://127.0.0.1:1/linux/0.6.9"), std::string::npos) << checked.error();
  // The failed check remembered no release, so there is nothing to install and the running file
  // must keep its content.
  auto installed = updater.download_and_install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "no update to install: check for one first");
  EXPECT_EQ(read_file(dir / "skevo"), "running build");
  // Only HTTPS is spoken.
  auto plain = https_get("http://127.0.0.1:1/", {1024, 2000, ""});
  ASSERT_FALSE(plain);
}

TEST(Updater, ADownloadApartGivesItsBytesOrSaysWhy) {
  // A stand-in for `skevo --https-get URL MAX TIMEOUT CA`, acting on the URL.
  fs::path dir = testing::make_temp_dir();
  fs::path program = dir / "fetch";
  write_file(program,
             "#!/bin/sh\n"
             "[ \"$1\" = --https-get ] || exit 9\n"
             "case \"$2\" in\n"
             "  ok) printf 'manifest %s %s [%s]' \"$3\" \"$4\" \"$5\" ;;\n"
             "  refused) printf 'https://x/: Connection refused' >&2; exit 1 ;;\n"
             "  huge) head -c 200000 /dev/zero ;;\n"
             "  crash) kill -9 $$ ;;\n"
             "esac\n");
  // Without execute permission the script could not be started, and the rows below would all fail
  // for that reason.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  struct Case {
    const char* url;
    std::size_t max_bytes;
    const char* body;   // the bytes, or
    const char* error;  // the failure's text
  };
  // The first row echoes its arguments, proving their order and values. The script ignores the
  // byte limit, so in "huge" the caller must itself stop 200000 bytes at 100000. A reason on
  // standard error is passed on unchanged, while a killed process leaves none and gets a general
  // text after the URL.
  const Case cases[] = {
      {"ok", 1024, "manifest 1024 5000 [ca.pem]", nullptr},
      {"refused", 1024, nullptr, "https://x/: Connection refused"},
      {"huge", 100000, nullptr, "huge: larger than 100000 bytes"},
      {"crash", 1024, nullptr, "crash: the download stopped unexpectedly"},
  };
  for (const Case& c : cases) {
    auto got = https_get_apart(program.string(), c.url, {c.max_bytes, 5000, "ca.pem"});
    if (c.body) {
      ASSERT_TRUE(got) << c.url << ": " << got.error();
      EXPECT_EQ(*got, c.body);
    } else {
      ASSERT_FALSE(got) << c.url;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // A program that does not exist must be reported as a failure to start, with the system's
  // reason, and not as a download that stopped.
  auto missing = https_get_apart((dir / "none").string(), "ok", {1024, 5000, ""});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ok: the download could not start (No such file or directory)");
}

}  // namespace
}  // namespace skevo
