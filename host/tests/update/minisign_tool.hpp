#pragma once
// Keys and signatures made by the minisign program itself, so the verifier is checked against the
// real format rather than against our own idea of it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tessoly::testing {

inline bool run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct MinisignKey {
  std::filesystem::path secret;
  std::string public_file;  // text of the public-key file
};

// A password-less key pair in `folder`, named `name`.
inline MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
  const auto pub = folder / (name + ".pub");
  const auto sec = folder / (name + ".key");
  if (!run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()})) return {};
  return {sec, read_text(pub)};
}

// The signature file text for `file`; prehashed unless `legacy`.
inline std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy,
                                 const std::string& trusted_comment) {
  const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> args = {"minisign", "-S", "-s", key.secret.string(), "-m", file.string(),
                                   "-x", sig, "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  if (!run_program(args)) return {};
  return read_text(sig);
}

}  // namespace tessoly::testing
