#pragma once
// The first upload of the "upload" binding: a session holding a frozen snapshot of all local data,
// stored in the account before anything is sent, so an interrupted upload resumes with the same
// session id and the same batches.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

inline constexpr std::uint64_t kFirstUploadMaxBatches = 1'000;
inline constexpr std::uint64_t kFirstUploadMaxBytes = 268'435'456;

// Both limits, inclusive.
Status check_first_upload_limits(std::uint64_t batch_count, std::uint64_t total_bytes);

// Inside the run's prepare transaction: an account that holds a session keeps it unchanged;
// otherwise a new one (the snapshot and the listed outbox rows) is checked against the limits and
// stored in the account. The account's token stays as it was read (sealed).
Status prepare_first_upload(store::Connection& conn, std::string_view owner, std::string_view device_id,
                            const std::vector<OutboxRow>& listed, SyncAccount& account);

// The network phase: "/init/start" and its checks, every batch from index 0, "/init/complete" and
// its check. The account holds the session and its token in the clear.
SyncResult<void> send_first_upload(const SyncAccount& account, std::string_view device_id);

}  // namespace tessoly::sync
