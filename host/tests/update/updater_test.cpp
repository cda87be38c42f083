/*
 * Tests check_for_update and download_and_install against a loopback HTTP server, with real keys
 * and signatures made by the minisign program. For each test the fixture prepares a key, a signed
 * package and an installed program; a check reads the manifest path, and an install fetches the
 * package path and replaces the program file. Two tables each start from valid input and let a row
 * change it before the call, while the separate tests cover configuration, network failures, links
 * and programs that must not be replaced. A route has to be set before the call, because the
 * server answers 404 for a path it does not know.
 */
#include "update/updater.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "loopback_server.hpp"
#include "minisign_tool.hpp"
#include "support/base64_encode.hpp"
#include "support/temp_dir.hpp"
#include "update/program_file.hpp"
#include "update/transfer.hpp"

namespace tessoly::update {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::Route;

constexpr const char* kManifestPath = "/tessoly/latest.json";
constexpr const char* kPackagePath = "/tessoly/tessoly-desktop-0.7.17";
constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";

// A signing key, a package signed with it and an installed program, served from a loopback server.
class UpdaterFixture : public ::testing::Test {
 protected:
  // The order matters: the key must exist before the package can be signed, and the server must be
  // running before its URLs are used. The signature covers package_ as it stands here, so a test
  // that serves other bytes must sign them again or expect a refusal.
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    keys_ = dir_.path() / "keys";
    fs::create_directories(keys_);
    signer_ = testing::make_minisign_key(keys_, "signer");
    ASSERT_FALSE(signer_.public_file.empty()) << "minisign could not make a key";

    // Large enough to arrive in several chunks.
    package_ = "#!/bin/sh\necho new\n" + std::string(300 * 1024, '#');
    signature_ = sign(signer_, package_);
    ASSERT_FALSE(signature_.empty());

    install_dir_ = dir_.path() / "install";
    fs::create_directories(install_dir_);
    program_ = install_dir_ / "tessoly-desktop";
    testing::write_bytes(program_, kOldProgram);
    // Mode 0755, set explicitly because a newly written file gets no execute bits; the install
    // test expects the same bits on the replacement.
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

    settings_.endpoint = server_.url(kManifestPath);
    settings_.public_key = signer_.public_file;
    // One patch step below the 0.7.17 that manifest() and release() offer, so by default there is
    // an update.
    settings_.current_version = "0.7.16";
    settings_.installed_program = program_;
  }

  // Every call writes the same file name in keys_, so only the returned text lasts from one call
  // to the next. It is empty when minisign fails. The default comment names 0.7.17 because an
  // install compares it with the version of the release.
  std::string sign(const testing::MinisignKey& key, const std::string& bytes,
                   const std::string& trusted_comment = "tessoly-desktop 0.7.17") {
    const auto file = keys_ / "package";
    testing::write_bytes(file, bytes);
    return testing::minisign_sign(key, file, false, trusted_comment);
  }

  // Only the version varies; the URL and signature stay those of the 0.7.17 package.
  Json manifest(const std::string& version) const {
    return Json{{"version", version},
                {"notes", "修复了提醒"},
                {"pub_date", "2026-12-20T08:00:00Z"},
                {"url", server_.url(kPackagePath)},
                {"signature", signature_}};
  }

  // Stands for the result of a successful check, so install tests need no manifest.
  Release release() const {
    return Release{"0.7.17", std::nullopt, std::nullopt, server_.url(kPackagePath), signature_};
  }

  // Lists bare file names, so a temporary download left beside the program shows up as a second
  // entry.
  std::vector<fs::path> installation_folder() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(install_dir_)) names.push_back(entry.path().filename());
    return names;
  }

  // Declared first and so destroyed last, after the members that hold paths inside it.
  testing::TempDir dir_;
  LoopbackServer server_;
  fs::path keys_;
  fs::path install_dir_;
  fs::path program_;
  testing::MinisignKey signer_;
  std::string package_;
  std::string signature_;
  UpdateSettings settings_;
};

// The two optionals give three outcomes: error set means a failure with exactly that text,
// found_version set means an update, and neither means a successful check that found nothing
// newer.
struct CheckCase {
  const char* name;
  // Lets GoogleTest print the row's name instead of the raw bytes of the struct.
  friend void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }
  std::function<std::string(Json manifest)> body;  // given the manifest of 0.7.17
  bool served = true;                              // false: the endpoint answers 404
  std::optional<std::string> found_version;       // an update of this version
  std::optional<std::string> error;
};

class CheckForUpdate : public UpdaterFixture, public ::testing::WithParamInterface<CheckCase> {};

std::string with_field(Json manifest, const char* key, Json value) {
  manifest[key] = std::move(value);
  return manifest.dump();
}

std::string without_field(Json manifest, const char* key) {
  manifest.erase(key);
  return manifest.dump();
}

// The version rows need a numeric comparison: 0.7.3 is older than 0.7.16 because 3 < 16, although
// it sorts later as text. A pre-release such as 0.7.16-rc.1 comes before 0.7.16, so it is no
// update either.
const std::vector<CheckCase> kCheckCases = {
    {"NewerVersionIsAnUpdate", [](Json m) { return m.dump(); }, true, "0.7.17", std::nullopt},
    {"SameVersionIsNone", [](Json m) { return with_field(m, "version", "0.7.16"); }, true,
     std::nullopt, std::nullopt},
    {"OlderVersionIsNone", [](Json m) { return with_field(m, "version", "0.7.3"); }, true,
     std::nullopt, std::nullopt},
    {"PreReleaseOfCurrentIsNone", [](Json m) { return with_field(m, "version", "0.7.16-rc.1"); },
     true, std::nullopt, std::nullopt},
    {"NotesAndDateMayBeMissing",
     [](Json m) {
       // Covers both ways a field can be missing: notes is absent and pub_date is present but
       // null.
       m.erase("notes");
       m["pub_date"] = nullptr;
       return m.dump();
     },
     true, "0.7.17", std::nullopt},
    {"NotJsonRefused", [](Json) { return std::string("<html>"); }, true, std::nullopt,
     "更新清单格式无效"},
    {"MissingSignatureRefused", [](Json m) { return without_field(m, "signature"); }, true,
     std::nullopt, "更新清单格式无效：缺少 signature"},
    {"NumericVersionRefused", [](Json m) { return with_field(m, "version", 7); }, true, std::nullopt,
     "更新清单格式无效：缺少 version"},
    {"MalformedVersionRefused", [](Json m) { return with_field(m, "version", "v0.7.17"); }, true,
     std::nullopt, "版本号格式无效：v0.7.17"},
    {"PlainHttpPackageElsewhereRefused",
     [](Json m) { return with_field(m, "url", "http://updates.example.org/p"); }, true, std::nullopt,
     "更新地址无效：只接受 HTTPS 地址"},
    {"MalformedSignatureRefused", [](Json m) { return with_field(m, "signature", "RWQ"); }, true,
     std::nullopt, "更新包签名格式无效"},
    {"MissingManifestRefused", [](Json m) { return m.dump(); }, false, std::nullopt,
     "更新服务器返回了错误状态 404"},
};

TEST_P(CheckForUpdate, ReadsTheManifest) {
  const auto& row = GetParam();
  // With no route set the server itself answers 404, which is what the unserved row expects.
  if (row.served) server_.set(kManifestPath, Route{200, row.body(manifest("0.7.17"))});
  const auto checked = check_for_update(settings_, std::chrono::milliseconds(5000));
  if (row.error) {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), *row.error);
    return;
  }
  ASSERT_TRUE(checked) << checked.error();
  // Compared in both directions, so an unexpected update fails as well as a missing one.
  ASSERT_EQ(checked->has_value(), row.found_version.has_value());
  if (!row.found_version) return;
  // Two layers are opened here: the outer result, checked for failure above, and the optional
  // inside it, known to be filled once found_version is set.
  const Release& found = **checked;
  EXPECT_EQ(found.version, *row.found_version);
  EXPECT_EQ(found.url, server_.url(kPackagePath));
  EXPECT_EQ(found.signature, signature_);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, CheckForUpdate, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterFixture, AManifestOverTheLimitIsRefused) {
  Json big = manifest("0.7.17");
  // The notes alone fill the whole limit, so the remaining fields push the manifest over it.
  big["notes"] = std::string(kMaxManifestBytes, 'n');
  // Without a Content-Length the size is not known in advance, so the limit has to be enforced on
  // the bytes as they arrive.
  server_.set(kManifestPath, Route{200, big.dump(), false});
  const auto checked = check_for_update(settings_);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), kResponseTooLargeMessage);
}

TEST_F(UpdaterFixture, CheckCarriesNotesAndDate) {
  server_.set(kManifestPath, Route{200, manifest("0.7.17").dump()});
  const auto checked = check_for_update(settings_);
  ASSERT_TRUE(checked && *checked);
  EXPECT_EQ((*checked)->notes, "修复了提醒");
  EXPECT_EQ((*checked)->pub_date, "2026-12-20T08:00:00Z");
}

// No retry can help a build without an update service: it says so instead of blaming the network.
TEST_F(UpdaterFixture, ABuildWithoutEndpointOrKeySaysUpdatesAreNotConfigured) {
  server_.set(kManifestPath, Route{200, manifest("0.7.17").dump()});
  // Each pair blanks one setting and keeps the other valid. As the manifest is being served, a
  // check that ignored the blank setting could not pass the request count of zero below.
  for (const auto& [endpoint, key] : {std::pair<std::string, std::string>{"", signer_.public_file},
                                      std::pair<std::string, std::string>{settings_.endpoint, ""}}) {
    UpdateSettings settings = settings_;
    settings.endpoint = endpoint;
    settings.public_key = key;
    const auto checked = check_for_update(settings);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), kNotConfiguredMessage);
  }
  EXPECT_EQ(server_.requests_for(kManifestPath), 0);
}

TEST_F(UpdaterFixture, PlainHttpEndpointElsewhereIsNeverAsked) {
  // The fixture's own endpoint is plain HTTP as well but on the loopback address, so the refusal
  // depends on the host and not on the scheme alone.
  settings_.endpoint = "http://updates.example.org/tessoly/latest.json";
  const auto checked = check_for_update(settings_);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "更新地址无效：只接受 HTTPS 地址");
}

// The page tells network failures by these words and shows its own connection message.
TEST_F(UpdaterFixture, NetworkFailuresReadAsSuch) {
  // The last flag stalls the reply after its head, so the connection succeeds and only the 300 ms
  // limit ends the wait.
  server_.set(kManifestPath, Route{200, manifest("0.7.17").dump(), true, true});
  const auto timed_out = check_for_update(settings_, std::chrono::milliseconds(300));
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().find("error sending request"), std::string::npos) << timed_out.error();
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  // A port nobody listens on: bound and closed again.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero from the initializer, which makes bind pick a free one.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Reads back the port the system chose; this has to happen while the socket is still open.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  settings_.endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kManifestPath;
  const auto refused = check_for_update(settings_, std::chrono::milliseconds(5000));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (")) << refused.error();
}

// Each row receives a valid route and release and changes them in place. The fixture is passed as
// its base type because DownloadAndInstall needs this struct as its parameter and so can only be
// declared after it; rows that need its signing helpers cast down to it.
struct InstallCase {
  const char* name;
  friend void PrintTo(const InstallCase& row, std::ostream* out) { *out << row.name; }
  std::function<void(UpdaterFixture&, Route& package, Release& release)> arrange;
  std::optional<std::string> error;  // nullopt: installs
};

class DownloadAndInstall : public UpdaterFixture, public ::testing::WithParamInterface<InstallCase> {
 public:
  // Signs the unchanged package with a freshly made second key: the signature is genuine, but not
  // from the configured key. Both helpers are public because the rows call them from outside the
  // class, where sign() cannot be reached.
  std::string sign_with_stranger() { return sign(testing::make_minisign_key(keys_, "stranger"), package_); }
  // A genuine signature of the package under another trusted comment.
  std::string sign_as(const std::string& trusted_comment) { return sign(signer_, package_, trusted_comment); }
};

// A release of `version` whose package is genuinely signed with the comment for `signed_version`.
auto signed_release(const char* version, const char* signed_version) {
  // The pointers are captured, not the text, so pass string literals: the returned function is
  // kept in the table long after this call ends.
  return [version, signed_version](auto& f, Route&, Release& r) {
    r.version = version;
    // The two versions can differ. With 0.7.17 and 0.7.15 the release looks newer than the running
    // 0.7.16, but the comment signed with the package names 0.7.15, so the version is refused as
    // not signed.
    r.signature = static_cast<DownloadAndInstall&>(f).sign_as(trusted_comment_for(signed_version));
  };
}

// In the flipped-byte row, index 5000 falls in the padding, where '#' (0x23) becomes 0x03. The
// length stays the same, so only the signature can reveal the change.
const std::vector<InstallCase> kInstallCases = {
    {"SignedPackageReplacesInstallation", [](auto&, Route&, Release&) {}, std::nullopt},
    {"WithoutContentLengthStillInstalls", [](auto&, Route& p, Release&) { p.announce_length = false; },
     std::nullopt},
    {"FlippedPackageByteRefused", [](auto&, Route& p, Release&) { p.body[5000] ^= 0x20; }, "更新包签名校验失败"},
    {"AnotherKeysSignatureRefused",
     [](auto& f, Route&, Release& r) { r.signature = static_cast<DownloadAndInstall&>(f).sign_with_stranger(); },
     "更新包不是用配置的公钥签名的"},
    {"EditedTrustedCommentRefused",
     [](auto&, Route&, Release& r) {
       // An older package passed off as a newer version, its comment edited to match.
       const auto at = r.signature.find(trusted_comment_for("0.7.17"));
       // Only the comment text changes, so the signature over the package still holds; the second
       // signature, which covers the comment, is what fails. The default comment of sign() must
       // equal what trusted_comment_for returns, or find gives npos and replace throws.
       r.signature.replace(at, trusted_comment_for("0.7.17").size(), trusted_comment_for("0.7.18"));
       r.version = "0.7.18";
     },
     "更新包签名的可信注释校验失败"},
    {"MissingPackageRefused", [](auto&, Route& p, Release&) { p.status = 404; }, "更新服务器返回了错误状态 404"},
    {"OlderSignedVersionRefused", signed_release("0.7.15", "0.7.15"), kNotNewerMessage},
    {"RunningVersionRefused", signed_release("0.7.16", "0.7.16"), kNotNewerMessage},
    {"PreReleaseOfRunningVersionRefused", signed_release("0.7.16-rc.2", "0.7.16-rc.2"), kNotNewerMessage},
    {"OlderPackageUnderANewerVersionRefused", signed_release("0.7.17", "0.7.15"), kVersionNotSignedMessage},
    {"MinisignDefaultCommentRefused",
     [](auto& f, Route&, Release& r) {
       // The version does appear at the end of this comment, but only inside a file name, and that
       // does not count.
       r.signature = static_cast<DownloadAndInstall&>(f).sign_as("timestamp:1\tfile:tessoly-desktop-0.7.17");
     },
     kVersionNotSignedMessage},
    {"CommentWithMoreAfterTheVersionRefused",
     [](auto& f, Route&, Release& r) {
       // Begins with the exact expected comment, so a prefix comparison would accept it; the whole
       // text has to match.
       r.signature = static_cast<DownloadAndInstall&>(f).sign_as("tessoly-desktop 0.7.17 rebuilt");
     },
     kVersionNotSignedMessage},
    {"PackageOverTheLimitRefused",
     [](auto&, Route& p, Release&) {
       // One byte over the limit and sent without a length, so the excess is found during the
       // transfer. The signature no longer fits the body, but the size error is the one reported.
       p.body.assign(kMaxPackageBytes + 1, '#');
       p.announce_length = false;
     },
     kResponseTooLargeMessage},
};

TEST_P(DownloadAndInstall, InstallsOnlyAVerifiedPackage) {
  const auto& row = GetParam();
  Route route{200, package_};
  Release target = release();
  row.arrange(*this, route, target);
  server_.set(kPackagePath, route);

  std::vector<UpdateEvent> events;
  const auto installed = download_and_install(
      settings_, target, [&](const UpdateEvent& event) { events.push_back(event); }, std::chrono::milliseconds(10000));

  // Checked before the outcomes part, so success and failure alike must leave nothing but the
  // program in the folder.
  EXPECT_EQ(installation_folder(), std::vector<fs::path>{"tessoly-desktop"}) << "a download was left behind";
  if (row.error) {
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), *row.error);
    EXPECT_EQ(testing::read_text(program_), kOldProgram);
    // A refusal before the transfer may report no events, and one after it may have reported
    // progress, but Finished must not come last.
    EXPECT_TRUE(events.empty() || !std::holds_alternative<Finished>(events.back()));
    return;
  }
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::read_text(program_), package_);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);

  // The smallest valid sequence is Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  const auto* started = std::get_if<Started>(&events.front());
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->content_length,
            route.announce_length ? std::optional<std::uint64_t>(package_.size()) : std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Finished>(events.back()));
  std::uint64_t received = 0;
  // Visits only the events between the first and the last: with five events, indexes 1 to 3. Each
  // reports the length of its own chunk and not a running total, so the sum must equal the package
  // size of 307219 bytes.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const auto* progress = std::get_if<Progress>(&events[i]);
    ASSERT_NE(progress, nullptr) << "event " << i << " is not Progress";
    received += progress->chunk_length;
  }
  EXPECT_EQ(received, package_.size());
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadAndInstall, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterFixture, ConfiguredKeyFormInstalls) {
  // The build settings carry the key as the Base64 of its file.
  settings_.public_key = testing::encode_base64(signer_.public_file);
  // Base64 turns every 3 bytes into 4 characters, so 152 characters are 38 groups, or 112 to 114
  // bytes of key file.
  ASSERT_EQ(settings_.public_key.size(), 152u);
  server_.set(kPackagePath, Route{200, package_});
  // A null event callback is accepted: the install runs without reporting.
  const auto installed = download_and_install(settings_, release(), nullptr);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::read_text(program_), package_);
}

// A program started through a link: the file it names is replaced and the link stays.
TEST_F(UpdaterFixture, LinkedInstallationReplacesTheLinkedFile) {
  const auto link = dir_.path() / "tessoly";
  fs::create_symlink(program_, link);
  settings_.installed_program = link;
  server_.set(kPackagePath, Route{200, package_});
  const auto installed = download_and_install(settings_, release(), nullptr);
  ASSERT_TRUE(installed) << installed.error();
  // Renaming a new file onto the link's own path would turn the link into a regular file, and the
  // content check alone would not notice.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_text(program_), package_);
}

// A program of the system's package is updated through the package manager, never replaced here.
TEST_F(UpdaterFixture, APackagedOrUnwritableProgramIsRefusedBeforeTheDownload) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& lists)> arrange;
  };
  const Case cases[] = {
      {"listed by dpkg", [this](const fs::path& lists) {
         testing::write_bytes(lists / "tessoly-desktop.list", "/.\n/usr\n" + program_.string() + "\n");
       }},
      {"listed under its architecture", [this](const fs::path& lists) {
         testing::write_bytes(lists / "tessoly-desktop:amd64.list", program_.string() + "\n");
       }},
      {"folder not writable", [this](const fs::path&) {
         // Replacing a file by rename needs write permission on its folder, not on the file, so
         // taking it from the folder is enough for a refusal.
         fs::permissions(install_dir_, fs::perms::owner_read | fs::perms::owner_exec);
       }},
  };
  server_.set(kPackagePath, Route{200, package_});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own list folder, so a list written for one cannot cause the refusal in the
    // next.
    const auto lists = dir_.path() / "dpkg" / c.name;
    fs::create_directories(lists);
    testing::write_bytes(lists / "tessoly-desktop-extra.list", program_.string() + "\n");  // another package
    settings_.package_lists = lists;
    c.arrange(lists);
    // Permission bits do not stop root, so the case would prove nothing there; the folder is
    // restored before it is skipped.
    if (std::string_view(c.name) == "folder not writable" && ::geteuid() == 0) {
      fs::permissions(install_dir_, fs::perms::owner_all);
      continue;  // root writes anywhere
    }
    const auto installed = download_and_install(settings_, release(), nullptr);
    // Restored before the assertions, because a failing ASSERT returns at once and the temporary
    // folder could then not be emptied.
    fs::permissions(install_dir_, fs::perms::owner_all);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kPackagedProgramMessage);
    EXPECT_EQ(testing::read_text(program_), kOldProgram);
  }
  // Covers all the cases together: the package was available throughout and was never requested.
  EXPECT_EQ(server_.requests_for(kPackagePath), 0);
  // Only our own package's list counts.
  settings_.package_lists = dir_.path() / "dpkg" / "only another";
  fs::create_directories(settings_.package_lists);
  // The other package's list names this very program and its file name starts like ours, so a
  // prefix match on list names would refuse an install that must succeed.
  testing::write_bytes(settings_.package_lists / "tessoly-desktop-extra.list", program_.string() + "\n");
  const auto installed = download_and_install(settings_, release(), nullptr);
  ASSERT_TRUE(installed) << installed.error();
}

TEST_F(UpdaterFixture, BadConfiguredKeyDownloadsNothing) {
  settings_.public_key = "not a key";
  server_.set(kPackagePath, Route{200, package_});
  const auto installed = download_and_install(settings_, release(), nullptr);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "更新公钥格式无效");
  // The package is being served, so a count of zero shows that the key is parsed before any
  // transfer starts.
  EXPECT_EQ(server_.requests_for(kPackagePath), 0);
  EXPECT_EQ(testing::read_text(program_), kOldProgram);
}

}  // namespace
}  // namespace tessoly::update
