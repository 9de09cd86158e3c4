#include "store/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  // A file (or a link someone left) under the temporary name goes first: the
  // new one is made afresh and never written through a link.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write " + path.string() + " (is the folder full or read-only?)");
  bool written = true;
  for (std::size_t done = 0; written && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  bool synced = written && ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    fs::remove(temp, ec);
    return fail(written ? "cannot flush " + path.string() + " to disk"
                        : "cannot write " + path.string() + " (is the folder full or read-only?)");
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
