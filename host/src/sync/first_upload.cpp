/*
 * Turns the local data into a stored upload session and sends that session to the service in
 * numbered batches. prepare_first_upload must come first: it puts the session into the account
 * that send_first_upload reads. Batches are not stored; both functions cut them from the same
 * frozen changes, so the cut has to give the same result each time for a resumed upload to match
 * the service's batch count.
 */
#include "sync/first_upload.hpp"

#include <span>

#include "common/uuid.hpp"
#include "sync/account_store.hpp"
#include "sync/batching.hpp"
#include "sync/export.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {

Status check_first_upload_limits(std::uint64_t batch_count, std::uint64_t total_bytes) {
  if (batch_count > kFirstUploadMaxBatches || total_bytes > kFirstUploadMaxBytes) {
    return fail("本机数据超过首次上传上限，请减少数据后重试");
  }
  return {};
}

Status prepare_first_upload(store::Connection& conn, std::string_view owner, std::string_view device_id,
                            const std::vector<OutboxRow>& listed, SyncAccount& account) {
  // A resumed upload sends the stored snapshot again, as it is, without a second limit check.
  if (account.initialization) return {};
  SyncInitialization session;
  // Taken on the caller's connection, so the snapshot belongs to the same transaction as the
  // account write below.
  session.changes = TRY(export_all_changes(conn, owner, device_id));
  session.session_id = new_uuid_text();
  const auto batches = TRY(split_initialization_batches(session.changes, device_id, session.session_id));
  const auto total = TRY(total_serialized_size(session.changes, batches));
  TRY_VOID(check_first_upload_limits(batches.size(), total));
  session.pending = listed;
  // The session must be in the account before it is turned into text. If the write fails, the
  // caller's account object already holds the session.
  account.initialization = std::move(session);
  return write_sealed_account(conn, owner, TRY(write_sync_account_text(account)));
}

SyncResult<void> send_first_upload(const SyncAccount& account, std::string_view device_id) {
  // Requires a session; dereferencing an empty optional is undefined.
  const auto& session = *account.initialization;
  // Pass the same device id as at preparation, since the split takes it as an input.
  const auto batches = TRY_LOCAL(split_initialization_batches(session.changes, device_id, session.session_id));
  const std::uint64_t count = batches.size();

  const Json start = {{"batchCount", count}, {"deviceId", std::string(device_id)}, {"sessionId", session.session_id}};
  const auto state = TRY_SYNC(fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/start", account.token, start));
  if (state.session_id != session.session_id || state.batch_count != count) {
    return local_sync_error("首次同步会话与本机快照不匹配，请检查后重试");
  }
  // "completed" is accepted too, so a run whose final answer was lost can go through all the steps
  // again and reach its own confirmation.
  if (state.status != "active" && state.status != "completed") {
    return local_sync_error("首次上传会话已取消或过期，请取消本机会话后重新选择绑定方式");
  }
  // Only the range is checked: with 3 batches, indexes 0 to 2 pass and 3 is refused. The list does
  // not affect what is sent.
  for (const auto index : state.received) {
    if (index >= count) return local_sync_error("首次同步批次状态无效，请检查后重试");
  }

  // Every batch goes every time, also those the service lists as received: sending one again is
  // harmless, and trusting the list would let a wrong answer lose data.
  const std::span<const SyncChange> changes(session.changes);
  for (std::uint64_t index = 0; index < count; ++index) {
    const auto& batch = batches[index];
    Json body = Json::object();
    // A batch is a range of the snapshot: first 200 and count 100 cover changes 200 to 299.
    body["changes"] = sync_changes_to_value(changes.subspan(batch.first, batch.count));
    body["deviceId"] = std::string(device_id);
    body["index"] = index;
    body["sessionId"] = session.session_id;
    TRY_SYNC(send_sync_request(HttpMethod::Post, kSyncBase, "/init/batch", account.token, body));
  }

  const Json complete = {{"deviceId", std::string(device_id)}, {"sessionId", session.session_id}};
  const auto done = TRY_SYNC(fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/complete", account.token, complete));
  // A successful request is not enough; the upload counts as done only when the answer names this
  // session, this batch count and the completed state.
  if (done.session_id != session.session_id || done.status != "completed" || done.batch_count != count) {
    return local_sync_error("首次同步尚未确认完成，请重试");
  }
  return {};
}

}  // namespace tessoly::sync
