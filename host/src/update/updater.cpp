#include "update/updater.hpp"

#include <string_view>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/program_file.hpp"
#include "update/semver.hpp"
#include "update/transfer.hpp"

namespace tessoly::update {

std::string trusted_comment_for(const std::string& version) { return "tessoly-desktop " + version; }

Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, Timeout timeout) {
  if (settings.endpoint.empty() || settings.public_key.empty()) return fail(kNotConfiguredMessage);
  const SemVer current = TRY(parse_semver(settings.current_version));
  const auto body = TRY(fetch(settings.endpoint, timeout.value_or(kDefaultCheckTimeout), kMaxManifestBytes));
  Release release = TRY(parse_manifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
  if (TRY(parse_semver(release.version)) <= current) return std::optional<Release>();
  return std::optional<Release>(std::move(release));
}

Status download_and_install(const UpdateSettings& settings, const Release& release, const ProgressFn& on_event,
                            Timeout timeout) {
  // Key and signature are read before anything is downloaded.
  const PublicKey key = TRY(parse_public_key(settings.public_key));
  const Signature signature = TRY(parse_signature(release.signature));
  // The manifest is unsigned: its version counts only as the signed comment names it, which the
  // global signature proves below. Never an older or the same version.
  if (TRY(parse_semver(release.version)) <= TRY(parse_semver(settings.current_version))) return fail(kNotNewerMessage);
  if (signature.trusted_comment != trusted_comment_for(release.version)) return fail(kVersionNotSignedMessage);
  TRY_VOID(check_replaceable(settings.installed_program, settings.package_lists));

  const auto emit = [&](const UpdateEvent& event) {
    if (on_event) on_event(event);
  };
  TransferObserver observer;
  observer.on_start = [&](std::optional<std::uint64_t> length) { emit(Started{length}); };
  observer.on_chunk = [&](std::size_t length) { emit(Progress{length}); };
  const auto package = TRY(fetch(release.url, timeout.value_or(kDefaultDownloadTimeout), kMaxPackageBytes, &observer));

  // The package exists only in memory until it verifies, so a forged one is never on disk.
  TRY_VOID(verify_signature(key, signature, package));
  TRY_VOID(replace_program(settings.installed_program, package));
  emit(Finished{});
  return {};
}

}  // namespace tessoly::update
