#include "host/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace skevo {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string_view ext = path.substr(dot);
  for (auto [suffix, type] : types) {
    if (ext.size() == suffix.size()) {
      bool same = true;
      for (std::size_t i = 0; i < ext.size() && same; ++i) same = (ext[i] | 0x20) == suffix[i];
      if (same) return type;
    }
  }
  return "application/octet-stream";
}

const EmbeddedAsset* AssetServer::find(std::string_view path) const {
  for (const auto& asset : table_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

const std::string* AssetServer::body(const EmbeddedAsset& asset) {
  std::lock_guard lock(mutex_);
  auto it = decompressed_.find(asset.path);
  if (it != decompressed_.end()) return &it->second;
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return nullptr;
  return &decompressed_.emplace(asset.path, std::move(out)).first->second;
}

std::optional<ServedAsset> AssetServer::serve(std::string_view request_path) {
  std::string path(request_path.empty() ? "/" : request_path);
  if (path.front() != '/') path.insert(path.begin(), '/');
  const EmbeddedAsset* asset = nullptr;
  for (const std::string& candidate : {path, path + ".html", (path.back() == '/' ? path : path + "/") + "index.html"}) {
    if ((asset = find(candidate))) break;
  }
  if (!asset) asset = find("/index.html");
  if (!asset) return std::nullopt;
  const std::string* decoded = body(*asset);
  if (!decoded) return std::nullopt;
  return ServedAsset{asset->path, mime_type_for(asset->path), decoded};
}

}  // namespace skevo
