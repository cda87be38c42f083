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

// Absent: no limit on the whole request.
using Timeout = std::optional<std::chrono::milliseconds>;

// The manifest's release when its version is newer than settings.current_version, else nullopt.
Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, Timeout timeout = std::nullopt);

// Downloads release.url, verifies it against settings.public_key and atomically replaces
// settings.installed_program. A package that fails verification is discarded and never run; the
// installation is then left as it was. Finished is reported only after the new program is in place.
Status download_and_install(const UpdateSettings& settings, const Release& release, const ProgressFn& on_event,
                            Timeout timeout = std::nullopt);

}  // namespace tessoly::update
