#pragma once
// Self-update: read the release manifest, download the newer program, check its minisign signature
// and put it in place of the installed program. No GUI here; the shell's "updater" facility calls
// these on a worker thread and relays the events to the page.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/result.hpp"

namespace tessoly::update {

struct UpdateSettings {
  std::string endpoint;                     // address of the manifest (HTTPS; plain HTTP only on loopback)
  std::string public_key;                   // Base64 of a minisign public-key file (the configured form) or the file text
  std::string current_version;              // semantic version of the running program
  std::filesystem::path installed_program;  // the file that an update replaces
  std::filesystem::path package_lists = "/var/lib/dpkg/info";  // where dpkg lists its packages' files
};

// One release as the manifest describes it (format in docs/UPDATES.md).
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // address of the package: the new program file itself
  std::string signature;  // text of the package's minisign signature file
};

struct Started {
  std::optional<std::uint64_t> content_length;  // absent when the server does not announce it
};
struct Progress {
  std::uint64_t chunk_length;
};
struct Finished {};
using UpdateEvent = std::variant<Started, Progress, Finished>;

// Called on the thread that runs download_and_install, in order: Started, Progress..., Finished.
using ProgressFn = std::function<void(const UpdateEvent&)>;

// The limit on the whole request; absent, the default of its kind.
using Timeout = std::optional<std::chrono::milliseconds>;
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{15'000};
inline constexpr std::chrono::milliseconds kDefaultDownloadTimeout{120'000};

// Larger answers are refused while they arrive (the program file is a few MiB).
inline constexpr std::uint64_t kMaxManifestBytes = 256 * 1024;
inline constexpr std::uint64_t kMaxPackageBytes = 64 * 1024 * 1024;

// A build made without an update endpoint or public key: no check or install can ever succeed.
inline constexpr const char* kNotConfiguredMessage = "此版本未配置更新服务，无法检查或安装更新";
inline constexpr const char* kNotNewerMessage = "更新包的版本不高于当前版本，已拒绝安装";
inline constexpr const char* kVersionNotSignedMessage = "更新包签名的可信注释与清单的版本不符";

// The trusted comment a package's signature must carry: "tessoly-desktop " and the version.
std::string trusted_comment_for(const std::string& version);

// The manifest's release when its version is newer than settings.current_version, else nullopt.
Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, Timeout timeout = std::nullopt);

// Downloads release.url, verifies it against settings.public_key and atomically replaces
// settings.installed_program. Only a version newer than the running one is installed, and only
// when the signed trusted comment names that version. A package that fails verification is
// discarded and never run; the installation is then left as it was. A program of the system's
// package, or one the user cannot replace, is refused before the download. Finished is reported only
// after the new program is in place.
Status download_and_install(const UpdateSettings& settings, const Release& release, const ProgressFn& on_event,
                            Timeout timeout = std::nullopt);

}  // namespace tessoly::update
