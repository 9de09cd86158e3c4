#pragma once

// The built front end, carried inside the executable as brotli-compressed
// files and served to the web view under the app's own scheme.

#include <cstddef>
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
  std::string body;  // decompressed for this request, handed to the web view
};

std::string_view mime_type_for(std::string_view path);

class AssetServer {
 public:
  // `mapped_from_file`: the compressed files are the executable's own
  // read-only pages, which are given back once a file is decompressed (the
  // system reads them again from its cache on a reload). Reading one maps
  // its neighbours' pages too, so all of them are given back.
  explicit AssetServer(std::span<const EmbeddedAsset> table, bool mapped_from_file = false);

  // The file for a request path: the path itself, then with ".html", then
  // with "/index.html", and finally index.html, so that the routes of the
  // app load on a reload. Nothing only when index.html itself is missing.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

 private:
  const EmbeddedAsset* find(std::string_view path) const;

  // Nothing is kept: the web view holds what it has loaded, and a file is
  // asked for again only on a reload or a new window.
  std::span<const EmbeddedAsset> table_;
  std::span<const unsigned char> mapped_;  // all the compressed files, when mapped from a file
};

// The table built into this executable (empty in builds without a front end).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace skevo
