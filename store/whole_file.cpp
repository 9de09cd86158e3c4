#include "store/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace skevo {
namespace {

namespace fs = std::filesystem;

Result<bool> flush_to_disk(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path.string());
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return fail("cannot flush " + path.string() + " to disk");
  return true;
}

}  // namespace

Result<bool> write_file_whole(const fs::path& path, std::string_view text) {
  fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return fail("cannot write " + path.string() + " (is the folder full or read-only?)");
    }
  }
  if (auto done = flush_to_disk(temp, O_RDONLY); !done) {
    fs::remove(temp, ec);
    return done;
  }
  fs::rename(temp, path, ec);  // the old file stays whole until the new one is
  if (ec) {
    std::string reason = ec.message();
    fs::remove(temp, ec);
    return fail("cannot write " + path.string() + ": " + reason);
  }
  return flush_to_disk(path.parent_path().empty() ? fs::path(".") : path.parent_path(), O_RDONLY | O_DIRECTORY);
}

}  // namespace skevo
