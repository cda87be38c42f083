#pragma once
// What the backup tests share: the file format written out independently of the code under
// test, a live database in a temporary data folder, and file helpers.
#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::backup::testing {

using Bytes = std::vector<std::uint8_t>;
using tessoly::testing::exec_or_fail;
using tessoly::testing::one_value;
using tessoly::testing::rows_of;

inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The format: "TESSOLY-BACKUP-1" | salt 16 | nonce 12 | AES-256-GCM ciphertext | tag 16, with the
// key Argon2id v19, m = 19456 KiB, t = 2, p = 1, 32 bytes, of the password's UTF-8 bytes.
inline bool format_key(const std::string& password, const std::uint8_t* salt, std::uint8_t* key) {
  return argon2_hash(2, 19456, 1, password.data(), password.size(), salt, 16, key, 32, nullptr, 0, Argon2_id,
                     ARGON2_VERSION_13) == ARGON2_OK;
}

inline std::optional<Bytes> decrypt_by_format(const Bytes& file, const std::string& password) {
  const std::string magic = "TESSOLY-BACKUP-1";
  if (file.size() < 60 || !std::equal(magic.begin(), magic.end(), file.begin())) return std::nullopt;
  std::uint8_t key[32];
  if (!format_key(password, file.data() + 16, key)) return std::nullopt;
  const std::size_t n = file.size() - 60;
  Bytes plain(n);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, file.data() + 32) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &len, file.data() + 44, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(file.data() + 44 + n)) == 1;
  int tail = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx, plain.data() + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

// A file of the format around any plaintext (fixed salt and nonce: tests only).
inline Bytes seal_by_format(const Bytes& plain, const std::string& password) {
  Bytes file(60 + plain.size());
  const std::string magic = "TESSOLY-BACKUP-1";
  std::copy(magic.begin(), magic.end(), file.begin());
  for (std::size_t i = 16; i < 44; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t key[32];
  EXPECT_TRUE(format_key(password, file.data() + 16, key));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  int tail = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, file.data() + 32), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, file.data() + 44, &len, plain.data(), static_cast<int>(plain.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, file.data() + 44 + len, &tail), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, file.data() + 44 + plain.size()), 1);
  EVP_CIPHER_CTX_free(ctx);
  return file;
}

// The bytes of a database file made by `build` on a plain connection (no settings, no migration).
template <typename Build>
Bytes database_bytes(const std::filesystem::path& path, Build&& build) {
  {
    auto conn = store::Connection::open(path);
    EXPECT_TRUE(conn) << conn.error();
    build(*conn);
  }
  return read_bytes(path);
}

// Names of the temporary database files (".tessoly-…") in a folder.
inline std::vector<std::string> temporary_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".tessoly-")) names.push_back(name);
  }
  return names;
}

// A data folder with a live database at the current schema.
class LiveDatabase {
 public:
  explicit LiveDatabase(const std::filesystem::path& folder) : app_(folder) {
    auto conn = store::open_db(app_);
    EXPECT_TRUE(conn) << conn.error();
  }

  const FolderAppHandle& app() const { return app_; }
  std::filesystem::path folder() const { return *app_.app_data_dir(); }
  std::filesystem::path db() const { return folder() / store::kDatabaseFileName; }

  void set_setting(const std::string& key, const std::string& value) const {
    auto conn = store::open_db(app_);
    ASSERT_TRUE(conn) << conn.error();
    auto stmt = conn->prepare("INSERT OR REPLACE INTO app_settings (setting_key, setting_value) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, key).bind(2, value);
    ASSERT_TRUE(stmt->run());
  }

  std::vector<std::string> settings() const {
    auto conn = store::open_db(app_);
    EXPECT_TRUE(conn) << conn.error();
    return conn ? rows_of(*conn, "SELECT setting_key, setting_value FROM app_settings ORDER BY setting_key")
                : std::vector<std::string>{};
  }

 private:
  FolderAppHandle app_;
};

// The settings rows of a database image (a decrypted backup).
inline std::vector<std::string> settings_of_image(const std::filesystem::path& scratch, const Bytes& image) {
  write_bytes(scratch, image);
  std::vector<std::string> rows;
  {
    auto conn = store::Connection::open(scratch);
    EXPECT_TRUE(conn) << conn.error();
    if (conn) rows = rows_of(*conn, "SELECT setting_key, setting_value FROM app_settings ORDER BY setting_key");
  }
  std::filesystem::remove(scratch);
  return rows;
}

}  // namespace tessoly::backup::testing
