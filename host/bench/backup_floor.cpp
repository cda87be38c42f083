// The floor of a backup and of a restore: the work they cannot do without, written plainly on the
// same libraries with nothing of the program around it, so that the program's figures can be read
// against it (wall time and peak memory of the whole process, pair by pair).
//   backup_floor backup DATABASE TARGET PASSWORD
//     VACUUM INTO a temporary file, Argon2id of the password, AES-256-GCM of the snapshot in pieces
//     of 1 MiB into the new TARGET, fsync.
//   backup_floor restore BACKUP COPY PASSWORD LIVE SAFETY
//     Argon2id, AES-256-GCM decryption of BACKUP in pieces into the new COPY and the tag, fsync,
//     PRAGMA quick_check of COPY, then the backup floor of LIVE into SAFETY (a restore keeps the
//     current data as a safety backup first).
#include <argon2.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPiece = 1 << 20;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "backup_floor: %s\n", what.c_str());
  std::exit(1);
}

void key_of(const std::string& password, const unsigned char* salt, unsigned char* key) {
  if (argon2id_hash_raw(2, 19456, 1, password.data(), password.size(), salt, 16, key, 32) != ARGON2_OK) die("argon2");
}

void write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) die("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::size_t read_full(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) die("read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

void backup(const std::string& database, const std::string& target, const std::string& password) {
  const std::string snapshot = target + ".snapshot";
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) die("open");
  exec(db, "VACUUM INTO '" + snapshot + "'");
  sqlite3_close(db);

  unsigned char header[44] = {'T', 'E', 'S', 'S', 'O', 'L', 'Y', '-', 'B', 'A', 'C', 'K', 'U', 'P', '-', '1'};
  if (RAND_bytes(header + 16, 28) != 1) die("random");
  unsigned char key[32];
  key_of(password, header + 16, key);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, header + 32) != 1) die("cipher");

  const int in = ::open(snapshot.c_str(), O_RDONLY);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (in < 0 || out < 0) die("open files");
  write_all(out, header, sizeof header);
  std::vector<unsigned char> plain(kPiece), sealed(kPiece);
  for (;;) {
    const std::size_t n = read_full(in, plain.data(), kPiece);
    if (n == 0) break;
    int written = 0;
    if (EVP_EncryptUpdate(ctx, sealed.data(), &written, plain.data(), static_cast<int>(n)) != 1) die("encrypt");
    write_all(out, sealed.data(), static_cast<std::size_t>(written));
  }
  unsigned char tag[16];
  int rest = 0;
  if (EVP_EncryptFinal_ex(ctx, sealed.data(), &rest) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
    die("tag");
  }
  write_all(out, tag, sizeof tag);
  if (::fsync(out) != 0 || ::close(out) != 0) die("fsync");
  ::close(in);
  ::unlink(snapshot.c_str());
  EVP_CIPHER_CTX_free(ctx);
}

void restore(const std::string& file, const std::string& copy, const std::string& password) {
  const int in = ::open(file.c_str(), O_RDONLY);
  if (in < 0) die("open backup");
  struct stat info {};
  ::fstat(in, &info);
  unsigned char header[44];
  if (read_full(in, header, sizeof header) != sizeof header) die("header");
  unsigned char key[32];
  key_of(password, header + 16, key);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, header + 32) != 1) die("cipher");
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) die("open copy");
  std::vector<unsigned char> sealed(kPiece), plain(kPiece);
  for (std::uint64_t left = static_cast<std::uint64_t>(info.st_size) - 60; left > 0;) {
    const std::size_t piece = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    if (read_full(in, sealed.data(), piece) != piece) die("short file");
    int written = 0;
    if (EVP_DecryptUpdate(ctx, plain.data(), &written, sealed.data(), static_cast<int>(piece)) != 1) die("decrypt");
    write_all(out, plain.data(), static_cast<std::size_t>(written));
    left -= piece;
  }
  unsigned char tag[16];
  if (read_full(in, tag, 16) != 16) die("tag");
  int rest = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 || EVP_DecryptFinal_ex(ctx, plain.data(), &rest) != 1) {
    die("tag mismatch");
  }
  if (::fsync(out) != 0 || ::close(out) != 0) die("fsync");
  ::close(in);
  EVP_CIPHER_CTX_free(ctx);

  sqlite3* db = nullptr;
  if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK) die("open copy");
  exec(db, "PRAGMA quick_check");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "backup" && argc == 5) {
    backup(argv[2], argv[3], argv[4]);
  } else if (mode == "restore" && argc == 7) {
    restore(argv[2], argv[3], argv[4]);
    backup(argv[5], argv[6], argv[4]);
  } else {
    std::fprintf(stderr, "usage: backup_floor backup DATABASE TARGET PASSWORD\n"
                         "       backup_floor restore BACKUP COPY PASSWORD LIVE SAFETY\n");
    return 2;
  }
  return 0;
}
