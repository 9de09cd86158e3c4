#pragma once

// A small picture of each drawing for the lists, made by the page from the
// drawing's content. A change of the content makes the preview stale: it is
// dropped, and the page makes a new one.

#include <string>
#include <string_view>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// A preview is a data URL of a PNG, JPEG, WebP or SVG image of at most this size.
inline constexpr std::size_t kMaxPreviewBytes = 512u << 10;

Answer save_canvas_preview(Connection& db, const std::string& id, std::string_view image);
// [{id, image}] for those of `ids` that have one, in the order asked.
Answer load_canvas_previews(Connection& db, const std::vector<std::string>& ids);
// Drops the preview of a drawing whose content changed, inside the caller's
// transaction.
Result<bool> drop_canvas_preview(Connection& db, const std::string& id);

}  // namespace skevo
