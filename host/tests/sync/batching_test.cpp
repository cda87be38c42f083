/*
 * Checks where a list of changes is cut into batches, both by count and by written bytes. Helpers
 * build changes whose JSON size is known to the byte, the splits run on them, and counts() turns
 * the resulting batches into plain numbers to compare. The push is split from two written forms of
 * the same changes, which must cut alike, and the first upload goes through its own split with a
 * larger envelope. The expected cuts hold only while written_size() measures the same text that
 * the splits count.
 */
#include "sync/batching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessoly::sync {
namespace {

// Both ids are 36 characters that JSON writes unescaped, one byte each. The envelope sizes below
// hold for ids of that written length; a longer or escaped id adds its extra bytes.
const std::string kDevice(36, 'd');
const std::string kSession(36, 's');
constexpr std::uint64_t kPushEnvelope = 85;
constexpr std::uint64_t kInitEnvelope = 144;

SyncChange small(std::size_t i) { return SyncChange{"task", "t" + std::to_string(i), 1, std::nullopt, "d", Json::object()}; }

std::size_t written_size(const SyncChange& change) {
  std::string text;
  EXPECT_TRUE(write_sync_change_text(change, text));
  return text.size();
}

// A change whose size (its JSON and one separator) is exactly `size`.
SyncChange of_size(std::uint64_t size, std::size_t i = 0) {
  // The change is measured with an empty filler first, then padded with x, which JSON writes as
  // one byte. If the base were 90, a size of 100 would take 10 of them. The size must not be below
  // the base, because the unsigned subtraction would wrap.
  SyncChange change{"task", "t" + std::to_string(i), 1, std::nullopt, "d", Json::object()};
  change.data["n"] = "";
  const auto base = written_size(change) + 1;
  change.data["n"] = std::string(size - base, 'x');
  EXPECT_EQ(written_size(change) + 1, size);
  return change;
}

// A failed split is recorded as a test failure here, so the empty list it returns cannot pass for
// the valid result of splitting no changes.
std::vector<std::size_t> counts(const Result<std::vector<Batch>>& batches) {
  std::vector<std::size_t> out;
  if (!batches) {
    ADD_FAILURE() << batches.error();
    return out;
  }
  std::size_t next = 0;
  for (const auto& batch : *batches) {
    EXPECT_EQ(batch.first, next) << "batches are consecutive";
    next += batch.count;
    out.push_back(batch.count);
  }
  return out;
}

// The push's cut from each change's written text: by the stored form, or by the request body
// the push itself writes once (the same members, so the same sizes).
using ChangeWriter = Status (*)(const SyncChange&, std::string&);
Result<std::vector<Batch>> split_push_written(const std::vector<SyncChange>& changes, std::string_view device,
                                              ChangeWriter write) {
  std::vector<std::uint64_t> sizes;
  for (const auto& change : changes) {
    std::string text;
    TRY_VOID(write(change, text));
    // This is the text alone, without the separator that of_size() includes; the split accounts
    // for the separator itself.
    sizes.push_back(text.size());
  }
  return split_push_batches_by_size(sizes, device);
}

Result<std::vector<Batch>> split_push_batches(const std::vector<SyncChange>& changes, std::string_view device) {
  return split_push_written(changes, device, write_sync_change_text);
}

Result<std::vector<Batch>> split_push_from_bodies(const std::vector<SyncChange>& changes, std::string_view device) {
  return split_push_written(changes, device, write_sync_change_body_text);
}

struct CountCase {
  const char* name;
  std::size_t changes;
  std::vector<std::size_t> expected;
};

// No changes must give no batch at all, not one empty batch, and the 201st change opens a second
// one.
TEST(Batching, SmallChangesAreCutBy200ForBothSplits) {
  const std::vector<CountCase> cases = {
      {"none", 0, {}}, {"200", 200, {200}}, {"201", 201, {200, 1}}, {"450", 450, {200, 200, 50}}};
  for (const auto& c : cases) {
    std::vector<SyncChange> changes;
    for (std::size_t i = 0; i < c.changes; ++i) changes.push_back(small(i));
    EXPECT_EQ(counts(split_push_batches(changes, kDevice)), c.expected) << c.name;
    EXPECT_EQ(counts(split_push_from_bodies(changes, kDevice)), c.expected) << c.name;
    EXPECT_EQ(counts(split_initialization_batches(changes, kDevice, kSession)), c.expected) << c.name;
  }
}

TEST(Batching, TheByteLimitCountsTheEnvelopeAndEachChangeWithItsSeparator) {
  enum class Split { push, push_from_bodies, first_upload };
  struct Case {
    const char* name;
    std::uint64_t envelope;
    Split split;
  };
  for (const Case c : {Case{"push", kPushEnvelope, Split::push},
                       Case{"push from its written bodies", kPushEnvelope, Split::push_from_bodies},
                       Case{"first upload", kInitEnvelope, Split::first_upload}}) {
    const auto split = [&](const std::vector<SyncChange>& changes) {
      if (c.split == Split::push) return split_push_batches(changes, kDevice);
      if (c.split == Split::push_from_bodies) return split_push_from_bodies(changes, kDevice);
      return split_initialization_batches(changes, kDevice, kSession);
    };
    // Envelope and change together come to kBatchMaxBytes exactly, which still fits. One byte more
    // is refused, even though the change would be alone in its batch.
    const std::vector<SyncChange> exact = {of_size(kBatchMaxBytes - c.envelope)};
    EXPECT_EQ(counts(split(exact)), std::vector<std::size_t>{1}) << c.name;
    const std::vector<SyncChange> over = {of_size(kBatchMaxBytes - c.envelope + 1)};
    EXPECT_EQ(split(over), std::unexpected(std::string(kChangeTooLargeMessage))) << c.name;

    // A too-large change last of 1,000 fails the whole split.
    std::vector<SyncChange> many;
    for (std::size_t i = 0; i < 999; ++i) many.push_back(small(i));
    many.push_back(over.front());
    EXPECT_EQ(split(many), std::unexpected(std::string(kChangeTooLargeMessage))) << c.name;

    // Two halves that fill a batch exactly stay one batch; the next change starts another.
    const std::uint64_t half = (kBatchMaxBytes - c.envelope) / 2;
    // The second change takes the remainder, not another half, so that an odd room is filled too:
    // 101 bytes would split into 50 and 51.
    std::vector<SyncChange> filling = {of_size(half, 1), of_size(kBatchMaxBytes - c.envelope - half, 2), small(3)};
    EXPECT_EQ(counts(split(filling)), (std::vector<std::size_t>{2, 1})) << c.name;
  }
}

TEST(Batching, ThePushCutsEachGroupOf200WhileTheFirstUploadCountsFromEachBatchStart) {
  // 150 changes fill a batch: envelope + 150 s fits, envelope + 151 s does not, for both envelopes.
  const std::uint64_t size = (kBatchMaxBytes - kInitEnvelope) / 150;
  // The larger envelope is the hard case for 150 changes fitting and the smaller one for 151 not
  // fitting, so these two checks cover both splits. The division rounds down, which keeps the
  // first one true.
  ASSERT_LE(kInitEnvelope + 150 * size, kBatchMaxBytes);
  ASSERT_GT(kPushEnvelope + 151 * size, kBatchMaxBytes);
  std::vector<SyncChange> changes;
  for (std::size_t i = 0; i < 400; ++i) changes.push_back(of_size(size, i % 10));
  // The push closes a batch at every 200th change: 150 fit by bytes, the other 50 of the group
  // follow alone, and the next group starts afresh.
  EXPECT_EQ(counts(split_push_batches(changes, kDevice)), (std::vector<std::size_t>{150, 50, 150, 50}));
  EXPECT_EQ(counts(split_push_from_bodies(changes, kDevice)), (std::vector<std::size_t>{150, 50, 150, 50}));
  // Here the count restarts with each batch, so bytes alone decide: 150, 150 and the remaining
  // 100.
  EXPECT_EQ(counts(split_initialization_batches(changes, kDevice, kSession)), (std::vector<std::size_t>{150, 150, 100}));
}

TEST(Batching, IdsCountWithTheirEscapes) {
  // "\n" is written as two bytes and a quote as two: the envelope grows by what is written.
  const std::string escaped_device = std::string(34, 'd') + "\n\"";
  const std::uint64_t envelope = kPushEnvelope + 2;
  const std::vector<SyncChange> exact = {of_size(kBatchMaxBytes - envelope)};
  EXPECT_EQ(counts(split_push_batches(exact, escaped_device)), std::vector<std::size_t>{1});
  // With the escaped device this is one byte over. The plain device's envelope is two bytes
  // smaller, so the same change fits there with one byte to spare.
  const std::vector<SyncChange> over = {of_size(kBatchMaxBytes - envelope + 1)};
  EXPECT_FALSE(split_push_batches(over, escaped_device));
  EXPECT_TRUE(split_push_batches(over, kDevice));
  // Still 36 characters, but the tab is written as two bytes, so a change that would fill the
  // batch exactly no longer fits.
  const std::string escaped_session = std::string(35, 's') + "\t";
  const std::vector<SyncChange> fills = {of_size(kBatchMaxBytes - kInitEnvelope)};
  EXPECT_FALSE(split_initialization_batches(fills, kDevice, escaped_session));

  // And a change's own id counts with its escapes.
  SyncChange change = small(0);
  change.id = "a\"b";
  // The id t0 takes two bytes, while the three characters of the new id take four because the
  // quote gains a backslash.
  EXPECT_EQ(written_size(change), written_size(small(0)) - 2 + 4);
}

TEST(Batching, TotalSizeWritesEachBatchAsOneArray) {
  const std::vector<SyncChange> changes = {small(0), small(1), small(2)};
  EXPECT_EQ(total_serialized_size(changes, {}), 0u);
  const std::vector<Batch> one = {{0, 1}};
  EXPECT_EQ(total_serialized_size(changes, one), written_size(changes[0]) + 2);
  const std::vector<Batch> two = {{0, 2}, {2, 1}};
  // The first array holds two changes, one comma and two brackets, hence 3; the second has only
  // its brackets, hence 2. The request envelope is not part of this total.
  EXPECT_EQ(total_serialized_size(changes, two),
            written_size(changes[0]) + written_size(changes[1]) + 3 + written_size(changes[2]) + 2);
}

}  // namespace
}  // namespace tessoly::sync
