/*
 * Carries changes to and from the sync service over HTTP without touching the local store. Pulling
 * follows the cursor page by page and hands back everything at once with the final cursor; pushing
 * sends size-cut batches in order and gathers the records the service reports as superseded. Any
 * failure ends the call with an error alone, so a caller never receives part of a result.
 */
#include "sync/exchange.hpp"

#include <span>
#include <string>

#include "common/json_writer.hpp"
#include "sync/batching.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {

SyncResult<Pulled> pull_remote_changes(const SyncAccount& account, std::int64_t cursor) {
  Pulled pulled{{}, cursor};
  // Declared outside the loop and passed to each fetch, so one allowance spans the whole pull
  // instead of starting afresh per page.
  PullAllowance left{kMaxPullBytes, kMaxPullValues};
  for (int pages = 0;; ++pages) {
    // A service whose pages never end (each cursor one higher) would hold the run for ever.
    if (pages == kMaxPullPages) return local_sync_error(kPullTooLongMessage);
    const std::string path =
        "/pull?cursor=" + std::to_string(pulled.cursor) + "&limit=" + std::to_string(kPullPageSize);
    PullPage page = TRY_SYNC(fetch_pull_page(path, account.token, &left));
    // Every further page must start from a strictly greater cursor.
    if (page.next_cursor < pulled.cursor || (page.next_cursor == pulled.cursor && page.has_more)) {
      return local_sync_error("同步服务返回了无效游标");
    }
    pulled.changes.insert(pulled.changes.end(), std::make_move_iterator(page.changes.begin()),
                          std::make_move_iterator(page.changes.end()));
    pulled.cursor = page.next_cursor;
    // The last page may repeat the cursor: from 40, a reply of 40 with no more pages ends the
    // pull, while 40 with more to come was refused above.
    if (!page.has_more) return pulled;
  }
}

SyncResult<std::vector<SyncChange>> push_local_changes(const SyncAccount& account, std::string_view device_id,
                                                       const std::vector<SyncChange>& changes) {
  // Each change is written once, as text in the members' byte order, and cut by those bytes.
  std::vector<std::string> written(changes.size());
  std::vector<std::uint64_t> sizes(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TRY_LOCAL(write_sync_change_body_text(changes[i], written[i]));
    sizes[i] = written[i].size();
  }
  // The sizes must be those of the texts joined below, and the envelope built by hand must keep
  // the members that the batching measured. An empty list yields no batches and sends nothing.
  const auto batches = TRY_LOCAL(split_push_batches_by_size(sizes, device_id));
  std::vector<SyncChange> superseded;
  for (const auto& batch : batches) {
    std::string body = "{\"changes\":[";
    for (std::size_t i = batch.first; i < batch.first + batch.count; ++i) {
      if (i > batch.first) body += ',';
      body += written[i];
    }
    body += "],\"deviceId\":";
    body += dump_compact(Json(std::string(device_id)));
    body += ",\"requireEmpty\":false}";
    // Batches are separate requests: when the third fails, the first two have already been
    // answered and are not taken back here.
    const Json reply = TRY_SYNC(send_sync_request_text(HttpMethod::Post, kSyncBase, "/push", account.token, body));
    if (auto error = error_in_success_reply(reply)) return std::unexpected(std::move(*error));
    // A reply without a `superseded` array counts as nothing superseded, whereas a malformed entry
    // inside one fails the push.
    if (!reply.is_object()) continue;
    const auto entries = reply.find("superseded");
    if (entries == reply.end() || !entries->is_array()) continue;
    for (const auto& entry : *entries) {
      const auto server = entry.is_object() ? entry.find("server") : entry.end();
      if (!entry.is_object() || server == entry.end()) return local_sync_error("同步冲突响应无效");
      auto change = read_sync_change_value(*server);
      if (!change) return local_sync_error("同步冲突响应无效");
      superseded.push_back(std::move(*change));
    }
  }
  return superseded;
}

}  // namespace tessoly::sync
