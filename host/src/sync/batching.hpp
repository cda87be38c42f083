#pragma once
// Cutting changes into request-sized batches: at most 200 changes and 8 MiB of request JSON each.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

inline constexpr std::size_t kBatchMaxChanges = 200;
inline constexpr std::uint64_t kBatchMaxBytes = 8'388'608;
inline constexpr const char* kChangeTooLargeMessage = "单条数据超过上传上限，请减少照片后重试";

// A run of consecutive changes of the caller's list.
struct Batch {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const Batch&) const = default;
};

// Groups of 200 from the start of the list, each cut further by size: the bytes each change
// writes (its request text, as write_sync_change_text or write_sync_change_body_text gives it: the
// same members, so the same length), for a caller that has written them already.
Result<std::vector<Batch>> split_push_batches_by_size(std::span<const std::uint64_t> written_sizes,
                                                      std::string_view device_id);

// Both limits in one pass: after a cut by size the next batch may again hold 200.
Result<std::vector<Batch>> split_initialization_batches(std::span<const SyncChange> changes, std::string_view device_id,
                                                        std::string_view session_id);
// The bytes of each batch written as one JSON array, summed.
Result<std::uint64_t> total_serialized_size(std::span<const SyncChange> changes, std::span<const Batch> batches);

}  // namespace tessoly::sync
