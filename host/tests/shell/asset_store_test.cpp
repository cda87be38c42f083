/*
 * Compares what the asset store serves with the files on disk that were packed into the program,
 * and probes its path matching, its refusal of damaged entries, the type table and the script
 * hash. The damaged-entry test builds its own small table from Brotli output instead of using the
 * embedded assets. The expected script hash is computed here with OpenSSL, so it does not depend
 * on the store's own answer.
 */
#include "shell/asset_store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/asset_compression.hpp"

namespace tessoly::shell {
namespace {

namespace fs = std::filesystem;

// The folder the packer took: the built front end when it exists, else the placeholder.
fs::path packed_root() {
  const fs::path dist = TESSOLY_TEST_CLIENT_DIST;
  return fs::exists(dist / "index.html") ? dist : fs::path(TESSOLY_TEST_PLACEHOLDER);
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings untouched, which the byte-for-byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AssetStore, EveryFileOfTheBuildDecodesByteIdenticalWithItsType) {
  const AssetStore store(embedded_assets());
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(packed_root())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string gives forward slashes on any platform, so assets/a.js below the root becomes
    // the key /assets/a.js.
    const std::string key = "/" + fs::relative(entry.path(), packed_root()).generic_string();
    const auto served = store.read(key);
    ASSERT_TRUE(served.has_value()) << key;
    EXPECT_EQ(served->bytes, read_file(entry.path())) << key;
    EXPECT_EQ(served->mime, mime_type_for(key)) << key;
    if (key.ends_with(".js")) {
      EXPECT_EQ(served->mime, "text/javascript") << key;
    }
  }
  // The loop shows that each file on disk is served; equal counts then rule out extra entries in
  // the store.
  EXPECT_EQ(store.files().size(), files);
  ASSERT_TRUE(store.read("/index.html").has_value());
  EXPECT_EQ(store.read("/index.html")->mime, "text/html");
}

TEST(AssetStore, RequestPaths) {
  const AssetStore store(embedded_assets());
  struct Case {
    const char* name;
    const char* path;
    bool found;
  };
  // The lookup is exact: it needs the leading slash, respects letter case and has no entry for
  // folders. Only the query or fragment is ignored.
  const std::vector<Case> cases{
      {"the root is the page", "/", true},
      {"a query is ignored", "/index.html?v=2", true},
      {"a fragment is ignored", "/index.html#top", true},
      {"a missing file", "/missing.js", false},
      {"a folder", "/assets", false},
      {"a relative path", "index.html", false},
      {"a climb out", "/../index.html", false},
      {"a different case", "/INDEX.HTML", false},
  };
  for (const auto& c : cases) EXPECT_EQ(store.read(c.path).has_value(), c.found) << c.name;
}

TEST(AssetStore, AStoredFileThatDoesNotDecodeIsNotServed) {
  const std::string page = "<!doctype html><title>x</title>";
  const std::string packed = *brotli_compress(page);
  // Returns a view, not a copy, so packed and truncated must stay alive as long as the store reads
  // these entries.
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const std::string truncated = packed.substr(0, packed.size() / 2);
  // The last value of an entry is its unpacked size. The second entry has half the stream with the
  // right size; the third has an intact stream with a size one byte short, so a stream that
  // decodes is still not served when its length disagrees.
  const EmbeddedAsset files[] = {{"/good.html", bytes(packed), page.size()},
                                 {"/short.html", bytes(truncated), page.size()},
                                 {"/wrong-size.html", bytes(packed), page.size() - 1}};
  const AssetStore store(EmbeddedAssets{files, ""});
  EXPECT_EQ(store.read("/good.html")->bytes, page);
  EXPECT_FALSE(store.read("/short.html").has_value());
  EXPECT_FALSE(store.read("/wrong-size.html").has_value());
}

TEST(AssetStore, MimeTypes) {
  // The suffix matches in any letter case, as .SVG shows. A name without a suffix falls back to
  // application/octet-stream, and so does /dir.d/file, whose only dot belongs to the folder.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"/index.html", "text/html"},       {"/assets/index-Dn9QjhQE.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},      {"/assets/index-D1QI8GLA.css", "text/css"},
      {"/logo.SVG", "image/svg+xml"},     {"/a.png", "image/png"},
      {"/f.woff2", "font/woff2"},         {"/data.json", "application/json"},
      {"/README", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

TEST(AssetStore, TheScriptHashIsItsSha256AsACspSource) {
  const AssetStore store(embedded_assets());
  const auto script = std::ranges::find_if(store.files(), [](const EmbeddedAsset& file) {
    return file.path.starts_with("/assets/index-") && file.path.ends_with(".js");
  });
  // A pack without a script named this way leaves nothing to hash, so the test ends here.
  if (script == store.files().end()) {
    EXPECT_EQ(store.csp_script_hash(), "");
    return;
  }
  const auto text = store.read(script->path)->bytes;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 32 digest bytes become 44 Base64 characters. EVP_EncodeBlock adds a terminating zero, so
  // the buffer can be read as a C string.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  EXPECT_EQ(store.csp_script_hash(), "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'");
  // Eight characters up to and including the hyphen, 44 of Base64 and the closing quote make 53.
  EXPECT_EQ(store.csp_script_hash().size(), 53u);
}

}  // namespace
}  // namespace tessoly::shell
