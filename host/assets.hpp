#pragma once

// The built front end, carried inside the executable as brotli-compressed
// files and served to the web view under the app's own scheme.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skevo {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::span<const unsigned char> compressed;
  std::size_t size;  // after decompression
};

struct ServedAsset {
  std::string_view path;
  std::string_view mime_type;
  const std::string* body;  // decompressed, owned by the AssetServer
};

std::string_view mime_type_for(std::string_view path);

class AssetServer {
 public:
  explicit AssetServer(std::span<const EmbeddedAsset> table) : table_(table) {}

  // The file for a request path: the path itself, then with ".html", then
  // with "/index.html", and finally index.html, so that the routes of the
  // app load on a reload. Nothing only when index.html itself is missing.
  std::optional<ServedAsset> serve(std::string_view request_path);

 private:
  const EmbeddedAsset* find(std::string_view path) const;
  const std::string* body(const EmbeddedAsset& asset);

  std::span<const EmbeddedAsset> table_;
  std::mutex mutex_;
  std::map<std::string_view, std::string> decompressed_;  // each file once, kept
};

// The table built into this executable (empty in builds without a front end).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace skevo
