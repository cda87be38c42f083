/*
 * Packs neighbouring changes into batches, measuring a request as its fixed JSON envelope plus the
 * written bytes of each change and a comma. Both splitters feed the same cutting loop; they differ
 * in where the sizes come from and in how the count limit restarts. A change that cannot fit a
 * request even alone fails the whole split, so no partial list of batches is returned.
 */
#include "sync/batching.hpp"

#include <limits>

#include "common/json_writer.hpp"

namespace tessoly::sync {
namespace {

Result<std::uint64_t> written_string_size(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out.size();
}

// The template is 49 bytes with ID counted as 2, and those 2 give way to the quoted, escaped id: a
// plain 3-letter id gives 49 - 2 + 5 = 52.
Result<std::uint64_t> push_envelope_size(std::string_view device_id) {
  // {"changes":[],"deviceId":ID,"requireEmpty":false}
  return 49 - 2 + TRY(written_string_size(device_id));
}

// The index is reserved at its widest, 20 digits, because a batch's number is not known before the
// cutting is done.
Result<std::uint64_t> initialization_envelope_size(std::string_view device_id, std::string_view session_id) {
  // {"changes":[],"deviceId":ID,"index":18446744073709551615,"sessionId":ID}
  return 72 - 4 + TRY(written_string_size(device_id)) + TRY(written_string_size(session_id));
}

// The changes' written bytes, each with one separator.
class ChangeSizes {
 public:
  explicit ChangeSizes(std::span<const SyncChange> changes) : changes_(changes) {}
  explicit ChangeSizes(std::span<const std::uint64_t> written) : written_(written) {}

  Result<std::uint64_t> operator()(std::size_t i) {
    if (changes_.empty()) return written_[i] + 1;
    scratch_.clear();
    TRY_VOID(write_sync_change_text(changes_[i], scratch_));
    // The last change of a batch has no comma, so a batch measures one byte more than it writes,
    // never less.
    return scratch_.size() + 1;
  }

 private:
  std::span<const SyncChange> changes_;
  std::span<const std::uint64_t> written_;
  std::string scratch_;
};

// Cuts [begin, end) by size, appending to `batches`; `max_count` also ends a batch.
Status cut(ChangeSizes& sizes, std::size_t begin, std::size_t end, std::uint64_t envelope, std::size_t max_count,
           std::vector<Batch>& batches) {
  Batch current{begin, 0};
  std::uint64_t measure = envelope;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint64_t size = TRY(sizes(i));
    if (envelope + size > kBatchMaxBytes) return fail(kChangeTooLargeMessage);
    if (current.count < max_count && measure + size <= kBatchMaxBytes) {
      ++current.count;
      measure += size;
      continue;
    }
    // `current` holds at least one change here: with a `max_count` of 1 or more, an empty batch
    // takes whatever passed the check against the envelope alone.
    batches.push_back(current);
    current = Batch{i, 1};
    measure = envelope + size;
  }
  if (current.count > 0) batches.push_back(current);
  return {};
}

Result<std::vector<Batch>> split_push(ChangeSizes sizes, std::size_t count, std::string_view device_id) {
  const auto envelope = TRY(push_envelope_size(device_id));
  std::vector<Batch> batches;
  // Group borders stay at multiples of 200 whatever the size cuts do: 250 changes cut by size
  // after 150 give batches of 150, 50 and 50, where the initialization split could give 150 and
  // 100.
  for (std::size_t group = 0; group < count; group += kBatchMaxChanges) {
    const std::size_t end = std::min(count, group + kBatchMaxChanges);
    TRY_VOID(cut(sizes, group, end, envelope, std::numeric_limits<std::size_t>::max(), batches));
  }
  return batches;
}

}  // namespace

Result<std::vector<Batch>> split_push_batches_by_size(std::span<const std::uint64_t> written_sizes,
                                                      std::string_view device_id) {
  return split_push(ChangeSizes(written_sizes), written_sizes.size(), device_id);
}

Result<std::vector<Batch>> split_initialization_batches(std::span<const SyncChange> changes, std::string_view device_id,
                                                        std::string_view session_id) {
  const auto envelope = TRY(initialization_envelope_size(device_id, session_id));
  std::vector<Batch> batches;
  ChangeSizes sizes(changes);
  TRY_VOID(cut(sizes, 0, changes.size(), envelope, kBatchMaxChanges, batches));
  return batches;
}

Result<std::uint64_t> total_serialized_size(std::span<const SyncChange> changes, std::span<const Batch> batches) {
  std::uint64_t total = 0;
  std::string scratch;
  for (const auto& batch : batches) {
    scratch = "[";
    for (std::size_t i = 0; i < batch.count; ++i) {
      if (i > 0) scratch += ',';
      TRY_VOID(write_sync_change_text(changes[batch.first + i], scratch));
    }
    scratch += ']';
    total += scratch.size();
  }
  return total;
}

}  // namespace tessoly::sync
