/*
 * Checks the parsing of minisign keys and signatures and the verification of packages against
 * material made by the minisign tool. The fixture makes two keys and signs one package in both
 * signature formats, once per suite. Two tables then drive the tests: one alters sound material
 * and expects verification to succeed or fail with a given message, the other rewrites key or
 * signature text and expects the parser to accept or refuse it. The helpers split the text into
 * lines, decode a line, change bytes and encode it again, so that a row breaks one thing at a
 * time.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/base64_encode.hpp"
#include "common/base64.hpp"
#include "minisign_tool.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::update {
namespace {

using testing::encode_base64;

// Returns everything after the first line end, so the result still has its own line end. A text
// without one comes back whole, because npos + 1 wraps to 0.
std::string key_line(const std::string& key_file) { return key_file.substr(key_file.find('\n') + 1); }

// Invalid Base64 gives an empty string, so a caller that goes on to index the result must pass a
// sound line.
std::string decoded_text(std::string_view base64) {
  const auto bytes = decode_base64_strict(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Signature file lines: [0] untrusted comment, [1] signature, [2] trusted comment, [3] global signature.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end does not produce an empty last line: "a\nb\n" and "a\nb" both give two lines.
  // Because of this, join_lines can put the line ends back without adding a line.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Two keys made by minisign and one package signed by the first, prehashed and legacy.
class MinisignFixture : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, since making keys and signing run an outside
  // tool. The results are static and shared by the tests of that suite, so tests work on copies.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    signer_ = testing::make_minisign_key(dir_->path(), "signer");
    stranger_ = testing::make_minisign_key(dir_->path(), "stranger");
    // The literal is split after "\x7f" because the E that follows is a hex digit and would be
    // read as part of the escape. The 18 counts the bytes up to and including the line end; with
    // the 5000 filler bytes the package has 5018.
    package_ = std::string("\x7f" "ELF fake program\n", 18) + std::string(5000, '\x5a');
    const auto file = dir_->path() / "package";
    testing::write_bytes(file, package_);
    prehashed_ = testing::minisign_sign(signer_, file, false, "timestamp:1 file:package");
    legacy_ = testing::minisign_sign(signer_, file, true, "timestamp:1 file:package");
  }
  static void TearDownTestSuite() { delete dir_; }

  // Empty text means that the tool failed during suite setup; stopping here gives a clear reason
  // instead of parse errors later.
  void SetUp() override {
    ASSERT_FALSE(signer_.public_file.empty()) << "minisign could not make a key";
    ASSERT_FALSE(prehashed_.empty());
    ASSERT_FALSE(legacy_.empty());
  }

  // A view into the string, not a copy, so the string must outlive the span.
  static std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::MinisignKey signer_;
  static inline testing::MinisignKey stranger_;
  static inline std::string package_;
  static inline std::string prehashed_;
  static inline std::string legacy_;
};

TEST_F(MinisignFixture, SignaturesOfBothKindsAreRead) {
  EXPECT_TRUE(parse_signature(prehashed_)->prehashed);
  EXPECT_FALSE(parse_signature(legacy_)->prehashed);
  EXPECT_EQ(parse_signature(prehashed_)->trusted_comment, "timestamp:1 file:package");
}

// What one verification is given; a row's tamper step changes it.
struct Material {
  std::string key;        // public-key file text
  std::string signature;  // signature file text
  std::string package;
  std::string stranger_key;  // another key's file text
};

struct VerifyCase {
  const char* name;
  // GoogleTest finds this function by argument lookup and prints the row's name instead of its raw
  // bytes.
  friend void PrintTo(const VerifyCase& row, std::ostream* out) { *out << row.name; }
  bool legacy;
  std::function<void(Material&)> tamper;
  const char* error;  // nullptr: verifies
};

// The 56 Base64 characters decode to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for
// the key. Replacing the 32 bytes from offset 10 keeps the signer's id, so the key passes the id
// comparison and only the signature check can refuse it.
std::string same_id_other_key(const std::string& signer, const std::string& stranger) {
  auto mine = decoded_text(key_line(signer).substr(0, 56));
  const auto theirs = decoded_text(key_line(stranger).substr(0, 56));
  mine.replace(10, 32, theirs.substr(10, 32));
  return encode_base64(mine);
}

// lines.at throws when the text has fewer lines than expected, so an edit cannot silently miss.
// The rebuilt text always ends with a line end.
void edit_line(std::string& text, std::size_t index, const std::function<void(std::string&)>& edit) {
  auto lines = lines_of(text);
  edit(lines.at(index));
  text = join_lines(lines);
}

// The messages show which check refused the row: a key id that does not match, the signature over
// the package, or the signature over the trusted comment. In the rows with an edited comment the
// package is untouched, so the first two pass and the third is reached.
const std::vector<VerifyCase> kVerifyCases = {
    {"PrehashedVerifies", false, [](Material&) {}, nullptr},
    {"LegacyVerifies", true, [](Material&) {}, nullptr},
    {"PrehashedFlippedPackageByteRefused", false, [](Material& m) { m.package[100] ^= 0x01; },
     "更新包签名校验失败"},
    {"LegacyFlippedPackageByteRefused", true, [](Material& m) { m.package[100] ^= 0x01; }, "更新包签名校验失败"},
    {"TruncatedPackageRefused", false, [](Material& m) { m.package.pop_back(); }, "更新包签名校验失败"},
    {"AnotherKeyRefused", false, [](Material& m) { m.key = m.stranger_key; }, "更新包不是用配置的公钥签名的"},
    {"AnotherKeyWithTheSameIdRefused", false, [](Material& m) { m.key = same_id_other_key(m.key, m.stranger_key); },
     "更新包签名校验失败"},
    {"EditedTrustedCommentRefused", false,
     [](Material& m) { edit_line(m.signature, 2, [](std::string& line) { line += "x"; }); },
     "更新包签名的可信注释校验失败"},
    {"LegacyEditedTrustedCommentRefused", true,
     [](Material& m) {
       edit_line(m.signature, 2, [](std::string& line) { line = "trusted comment: timestamp:2 file:package"; });
     },
     "更新包签名的可信注释校验失败"},
    {"PrehashedSignatureRelabelledLegacyRefused", false,
     [](Material& m) {
       edit_line(m.signature, 1, [](std::string& line) {
         auto raw = decoded_text(line);
         // The second byte of the algorithm tells the kinds apart: "ED" is prehashed, "Ed" is
         // legacy. After the change the text still parses, but the signature is checked against
         // the package itself instead of its hash.
         raw[1] = 'd';
         line = encode_base64(raw);
       });
     },
     "更新包签名校验失败"},
};

class VerifySignature : public MinisignFixture, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifySignature, AcceptsOnlyTheSignedPackageUnderTheConfiguredKey) {
  const auto& row = GetParam();
  // Copies the shared material, so a row's tampering cannot reach the next row.
  Material material{signer_.public_file, row.legacy ? legacy_ : prehashed_, package_, stranger_.public_file};
  row.tamper(material);

  const auto key = parse_public_key(material.key);
  // Tampered material must still parse; otherwise the refusal would not come from
  // verify_signature.
  ASSERT_TRUE(key) << key.error();
  const auto signature = parse_signature(material.signature);
  ASSERT_TRUE(signature) << signature.error();
  const auto verified = verify_signature(*key, *signature, bytes(material.package));
  if (row.error == nullptr) {
    EXPECT_TRUE(verified) << verified.error();
  } else {
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), row.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VerifySignature, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. When "\n" becomes "\r\n", starting at the same
  // place would find the new "\n" again and never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Changes only the algorithm's second byte. With 'D' the key carries the prehash mark, which
// belongs to signatures and is refused on a key.
std::string relabelled_key(const std::string& key_file, char second) {
  auto raw = decoded_text(key_line(key_file).substr(0, 56));
  raw[1] = second;
  return encode_base64(raw);
}

struct ParseCase {
  const char* name;
  friend void PrintTo(const ParseCase& row, std::ostream* out) { *out << row.name; }
  bool is_key;  // a public key, else a signature file
  std::function<std::string(const Material&)> text;
  bool accepted;
};

// Rows are built to fail for one reason. The short key is cut to 52 characters, a multiple of
// four, so it is still valid Base64 and decodes to 39 bytes instead of 42.
const std::vector<ParseCase> kParseCases = {
    {"KeyFile", true, [](const Material& m) { return m.key; }, true},
    {"KeyAsConfiguredBase64", true, [](const Material& m) { return encode_base64(m.key); }, true},
    {"BareKeyLine", true, [](const Material& m) { return key_line(m.key); }, true},
    {"KeyFileWithCrlf", true, [](const Material& m) { return replace_all(m.key, "\n", "\r\n"); }, true},
    {"EmptyKeyRefused", true, [](const Material&) { return std::string(); }, false},
    {"KeyOfPrehashAlgorithmRefused", true, [](const Material& m) { return relabelled_key(m.key, 'D'); }, false},
    {"ShortKeyRefused", true, [](const Material& m) { return key_line(m.key).substr(0, 52); }, false},
    {"KeyWithExtraLineRefused", true, [](const Material& m) { return m.key + "RWQ=\n"; }, false},
    {"KeyCommentWithoutPrefixRefused", true, [](const Material& m) { return "comment\n" + key_line(m.key); }, false},
    {"WrappedConfiguredBase64Refused", true,
     [](const Material& m) { return encode_base64(m.key).insert(76, "\n"); }, false},
    {"SignatureWithoutFinalLineEnd", false,
     [](const Material& m) { return m.signature.substr(0, m.signature.size() - 1); }, true},
    {"SignatureWithCrlf", false, [](const Material& m) { return replace_all(m.signature, "\n", "\r\n"); }, true},
    {"SignatureWithoutGlobalSignatureRefused", false,
     [](const Material& m) {
       auto lines = lines_of(m.signature);
       lines.pop_back();
       return join_lines(lines);
     },
     false},
    {"SignatureWithExtraLineRefused", false, [](const Material& m) { return m.signature + "more\n"; }, false},
    {"UntrustedCommentPrefixMissingRefused", false,
     [](const Material& m) {
       auto text = m.signature;
       edit_line(text, 0, [](std::string& line) { line = "signature"; });
       return text;
     },
     false},
    {"TrustedCommentPrefixMissingRefused", false,
     [](const Material& m) {
       auto text = m.signature;
       // Skips the colon and the space after it, leaving the comment's text without its prefix.
       edit_line(text, 2, [](std::string& line) { line = line.substr(line.find(':') + 2); });
       return text;
     },
     false},
    {"UnknownAlgorithmRefused", false,
     [](const Material& m) {
       auto text = m.signature;
       edit_line(text, 1, [](std::string& line) {
         auto raw = decoded_text(line);
         raw[1] = 'x';
         line = encode_base64(raw);
       });
       return text;
     },
     false},
    {"ShortGlobalSignatureRefused", false,
     [](const Material& m) {
       auto text = m.signature;
       // A global signature has 64 bytes; 63 still encode cleanly, to 84 characters without
       // padding, so it is the length that is refused.
       edit_line(text, 3, [](std::string& line) { line = encode_base64(decoded_text(line).substr(0, 63)); });
       return text;
     },
     false},
};

class ParseMinisign : public MinisignFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseMinisign, ReadsOnlyWellFormedText) {
  const auto& row = GetParam();
  const Material material{signer_.public_file, prehashed_, package_, stranger_.public_file};
  const auto text = row.text(material);
  if (row.is_key) {
    const auto key = parse_public_key(text);
    EXPECT_EQ(key.has_value(), row.accepted) << text;
    if (key) {
      // Accepted forms must lead to the same key, not merely to some key.
      EXPECT_EQ(key->key_id, parse_public_key(signer_.public_file)->key_id);
    } else {
      EXPECT_EQ(key.error(), "更新公钥格式无效");
    }
    return;
  }
  const auto signature = parse_signature(text);
  EXPECT_EQ(signature.has_value(), row.accepted) << text;
  if (signature) {
    // Shows that an accepted variant was also read correctly. The global signature covers the
    // trusted comment, so a carriage return left at its end would make this fail.
    EXPECT_TRUE(verify_signature(*parse_public_key(signer_.public_file), *signature, bytes(package_)));
  } else {
    EXPECT_EQ(signature.error(), "更新包签名格式无效");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseMinisign, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessoly::update
