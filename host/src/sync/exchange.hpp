#pragma once
// The two network halves of a run: every remote change after a cursor, and the local changes in
// batches with the service's versions of those it set aside. Neither touches the database.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/records.hpp"
#include "sync/sync_error.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {

inline constexpr int kPullPageSize = 500;
// One pull reads at most 10,000 pages (5,000,000 changes at the size it asks for), 3.4 GB of page
// bodies (twice the largest single reply) and 20,000,000 JSON values (about 2 GB of trees besides
// their strings; an account of 400,000 records holds fewer); beyond any it fails with
// kPullTooLongMessage.
inline constexpr int kMaxPullPages = 10'000;
inline constexpr std::uint64_t kMaxPullBytes = 2 * kMaxReplyBytes;
inline constexpr std::uint64_t kMaxPullValues = 20'000'000;

struct Pulled {
  std::vector<SyncChange> changes;  // every page's, in order
  std::int64_t cursor = 0;          // the last page's nextCursor
};

// Page by page until hasMore is false; any failure discards what came before.
SyncResult<Pulled> pull_remote_changes(const SyncAccount& account, std::int64_t cursor);

// The service's versions of the pushed changes it superseded, in batch and reply order.
SyncResult<std::vector<SyncChange>> push_local_changes(const SyncAccount& account, std::string_view device_id,
                                                       const std::vector<SyncChange>& changes);

}  // namespace tessoly::sync
