#pragma once

// The pictures of drawings, keyed by the editor's file id (made from the
// file's content, so a picture used twice is stored once), and which drawing
// uses which. A picture goes when the last drawing that uses it lets go.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// The editor's own limit for a picture it takes in.
inline constexpr std::size_t kMaxImageBytes = 4u << 20;

struct ImageFile {
  std::string id;
  std::string mime_type;
  std::string bytes;  // decoded from the data URL
  std::int64_t created = 0;
};

// The image types the editor takes in.
bool is_image_type(std::string_view mime_type);

// Reads an array of the editor's file objects {id, mimeType, dataURL,
// created} from canonical JSON; the first bad one refuses them all, its
// reason naming its position.
Result<std::vector<ImageFile>> image_files_from_json(std::string_view valid_array);

// Stores the files not stored yet, in one transaction.
Answer save_files(Connection& db, const std::vector<ImageFile>& files);
// The stored ones among `ids`, in the editor's form, in the order asked.
Answer load_files(Connection& db, const std::vector<std::string>& ids);
// The ids among `ids` that are not stored, in the order asked.
Answer missing_files(Connection& db, const std::vector<std::string>& ids);

// The file ids that canonical elements JSON refers to.
std::vector<std::string> referenced_file_ids(std::string_view elements_json);

// Records that `canvas_id` now uses `file_ids` (and nothing else), and removes
// the pictures that no drawing uses any more. Runs inside the caller's
// transaction.
Result<bool> set_canvas_files(Connection& db, const std::string& canvas_id, const std::vector<std::string>& file_ids);

// Removes those of `released` that neither a drawing nor a kept version uses.
Result<bool> drop_unused_files(Connection& db, const std::vector<std::string>& released);

}  // namespace skevo
