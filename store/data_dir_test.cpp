/*
 * Checks which folder is chosen for combinations of three environment variables, then checks
 * creating it and falling back. The first test only compares paths; the second works on disk, in a
 * fresh temporary root that it removes at the end.
 */
#include "store/data_dir.hpp"

#include <gtest/gtest.h>

#include "store/test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

using testing::ScopedEnv;

struct EnvCase {
  const char* xdg_data_home;
  const char* home;
  const char* xdg_config_home;
  std::string expected;  // before "/com.larkfen.skevo"
};

TEST(DataDir, ResolvesFromTheEnvironment) {
  std::string tmp = fs::temp_directory_path().string();
  // Rows run from the highest-ranked source to the last resort. " /cfg " keeps its spaces because
  // blankness is tested without trimming, while "\t " is refused as blank and "\xff" as invalid
  // UTF-8, which leaves the temporary directory.
  const EnvCase cases[] = {
      {"/data", "/home/u", "/cfg", "/data"},
      {nullptr, "/home/u", "/cfg", "/home/u/.local/share"},
      // no platform folder: XDG_CONFIG_HOME, then HOME/.config, then the temp dir
      {"relative", "rel-home", "/cfg", "/cfg"},
      {nullptr, nullptr, " /cfg ", " /cfg "},
      {nullptr, "rel-home", "   ", "rel-home/.config"},
      {nullptr, "\t ", "\xff", tmp},
      {nullptr, nullptr, nullptr, tmp},
  };
  for (const EnvCase& c : cases) {
    ScopedEnv a("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv b("HOME", c.home);
    ScopedEnv d("XDG_CONFIG_HOME", c.xdg_config_home);
    EXPECT_EQ(resolve_data_dir(), fs::path(c.expected) / "com.larkfen.skevo")
        << (c.xdg_data_home ? c.xdg_data_home : "-") << " " << (c.home ? c.home : "-");
  }
}

TEST(DataDir, EnsureCreatesTheDirectoryOrFallsBackWithOneWarning) {
  fs::path root = testing::make_temp_dir();
  {
    ScopedEnv xdg("XDG_DATA_HOME", (root / "fresh").c_str());
    // Shows the parent is absent too, so the checks after it prove that the whole chain was
    // created.
    EXPECT_FALSE(fs::exists(root / "fresh"));
    EXPECT_EQ(ensure_data_dir(), root / "fresh" / "com.larkfen.skevo");
    EXPECT_TRUE(fs::is_directory(root / "fresh" / "com.larkfen.skevo"));
  }
  // A plain file where a parent folder is needed makes creation fail whatever the user's
  // permissions.
  testing::write_text(root / "file", "not a directory");
  {
    ScopedEnv xdg("XDG_DATA_HOME", (root / "file").c_str());
    ::testing::internal::CaptureStderr();
    fs::path dir = ensure_data_dir();
    std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir, fs::temp_directory_path() / "com.larkfen.skevo");
    EXPECT_TRUE(fs::is_directory(dir));
    // Comparing the whole captured text also proves that nothing else was printed.
    EXPECT_EQ(warning, "warning: could not create app data dir at " + (root / "file" / "com.larkfen.skevo").string() +
                           ": Not a directory; using temp dir\n");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace skevo
