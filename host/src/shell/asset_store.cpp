/*
 * Serves embedded files by request path. A read strips the query and fragment, finds the file by
 * its exact path, decompresses it anew and pairs the bytes with a MIME type chosen by extension. A
 * path that is not found and a file that fails to decompress look the same to the caller.
 */
#include "shell/asset_store.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "shell/asset_compression.hpp"

namespace tessoly::shell {
namespace {

// Keys must be lower case, as the lookup lowers the extension first. The stated size must match
// the rows: a spare empty entry would match a name ending in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kMimeTypes{{
    {"html", "text/html"},          {"htm", "text/html"},
    {"js", "text/javascript"},      {"mjs", "text/javascript"},
    {"css", "text/css"},            {"json", "application/json"},
    {"map", "application/json"},    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},       {"png", "image/png"},
    {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},           {"webp", "image/webp"},
    {"ico", "image/x-icon"},        {"woff", "font/woff"},
    {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
    {"otf", "font/otf"},            {"txt", "text/plain"},
    {"wasm", "application/wasm"},   {"xml", "application/xml"},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters, because tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  // The dot is sought in the last segment only, so "/v1.2/readme" has no extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (const auto& [ext, mime] : kMimeTypes) {
    if (ext == extension) return mime;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> AssetStore::read(std::string_view request_path) const {
  // "/app.js?v=3#top" becomes "/app.js"; a path with neither mark is kept whole.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const auto found = std::ranges::find(assets_.files, path, &EmbeddedAsset::path);
  if (found == assets_.files.end()) return std::nullopt;
  auto bytes = brotli_decompress(found->compressed, found->size);
  if (!bytes) return std::nullopt;
  return ServedAsset{std::move(*bytes), mime_type_for(found->path)};
}

}  // namespace tessoly::shell
