/*
 * Answers a request path with a decompressed file and its MIME type, out of a table of compressed
 * files the caller supplies. serve() tries several spellings of the path against the table,
 * unpacks the first hit into a string of its own and labels it by the extension of the stored
 * path. The server holds views rather than copies, so the table and its bytes must outlive it. For
 * bytes mapped from a file, the constructor works out one range spanning them all, and serve()
 * releases that range's pages after each decompression.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string_view ext = path.substr(dot);
  for (auto [suffix, type] : types) {
    if (ext.size() == suffix.size()) {
      bool same = true;
      // Setting bit 0x20 folds ASCII capitals ('P' 0x50 becomes 'p' 0x70) and leaves '.' and
      // digits as they are, so ".PNG" matches ".png". The suffixes in the table must stay lower
      // case for this.
      for (std::size_t i = 0; i < ext.size() && same; ++i) same = (ext[i] | 0x20) == suffix[i];
      if (same) return type;
    }
  }
  return "application/octet-stream";
}

AssetServer::AssetServer(std::span<const EmbeddedAsset> table, bool mapped_from_file) : table_(table) {
  if (!mapped_from_file || table.empty()) return;
  const unsigned char* begin = table.front().compressed.data();
  const unsigned char* end = begin;
  // Taking the lowest start and the highest end makes the range independent of the table's order;
  // it also takes in whatever lies between the files.
  for (const auto& asset : table) {
    begin = std::min(begin, asset.compressed.data());
    end = std::max(end, asset.compressed.data() + asset.compressed.size());
  }
  mapped_ = {begin, static_cast<std::size_t>(end - begin)};
}

const EmbeddedAsset* AssetServer::find(std::string_view path) const {
  for (const auto& asset : table_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

namespace {

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // `size` goes in as the buffer's capacity and comes back as the bytes written, so output shorter
  // than the table promised counts as a failure too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

// Drops the whole pages inside `bytes` from this process's memory. Only for
// unmodified pages mapped from a file: they read back the same.
void give_back(std::span<const unsigned char> bytes) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so a page shared with other data is left alone. With
  // 4096-byte pages, bytes 5000 to 13000 give 8192 to 12288, one page; a span holding no whole
  // page gives nothing to release.
  auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

std::optional<ServedAsset> AssetServer::serve(std::string_view request_path) const {
  std::string path(request_path.empty() ? "/" : request_path);
  if (path.front() != '/') path.insert(path.begin(), '/');
  const EmbeddedAsset* asset = nullptr;
  for (const std::string& candidate : {path, path + ".html", (path.back() == '/' ? path : path + "/") + "index.html"}) {
    if ((asset = find(candidate))) break;
  }
  if (!asset) asset = find("/index.html");
  if (!asset) return std::nullopt;
  auto decoded = decompress(*asset);
  // Must follow the decompression, which reads these pages in, and comes before the failure check
  // so that a file that fails to decode releases them as well.
  if (!mapped_.empty()) give_back(mapped_);
  if (!decoded) return std::nullopt;
  return ServedAsset{asset->path, mime_type_for(asset->path), std::move(*decoded)};
}

}  // namespace skevo
