#pragma once

// Native file dialogs as the command table sees them. The shell supplies the
// platform implementation; without a window there is none.

#include <optional>
#include <string>
#include <vector>

#include "store/result.hpp"

namespace skevo {

struct FileDialogOptions {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string proposed_name;  // save dialogs only
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, nothing when cancelled, or an error text.
  virtual Result<std::optional<std::string>> open_file(const FileDialogOptions& options) = 0;
  virtual Result<std::optional<std::string>> save_file(const FileDialogOptions& options) = 0;
  // A folder (its title only is used from `options`).
  virtual Result<std::optional<std::string>> open_folder(const FileDialogOptions& options) {
    (void)options;
    return fail("choosing a folder needs the application window");
  }
  // A question with Yes and No; `kind` is "info" or "warning". True for Yes.
  virtual Result<bool> ask_yes_no(const std::string& title, const std::string& message, const std::string& kind) {
    (void)title, (void)message, (void)kind;
    return fail("questions need the application window");
  }
};

}  // namespace skevo
