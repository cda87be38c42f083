// Feeds arbitrary bytes to the sync record readers, as stored account text, as reply text and as
// parsed reply values: none may crash, throw or read past the events of its input, and every
// reader refuses the same texts as nested too deep.
#include <cstdint>
#include <string_view>

#include "common/json_writer.hpp"
#include "sync/json_events.hpp"
#include "sync/pull_page_reader.hpp"
#include "sync/records.hpp"
#include "support/pull_page_reference.hpp"

using namespace tessoly;
using namespace tessoly::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto account = read_sync_account_text(text)) {
    // What is read must write back and read again to the same account.
    auto written = write_sync_account_text(*account);
    if (written && !(*read_sync_account_text(*written) == *account)) __builtin_trap();
  }
  (void)read_sync_change_text(text);
  if (auto events = JsonEvents::from_text(text)) (void)reference::read_pull_page_events(*events);
  auto reply = JsonEvents::from_text(text, RepeatedMember::keep_last);
  const auto value = read_json(text);
  if (reply.has_value() != value.has_value()) __builtin_trap();
  if (!value) {
    // Text that is not JSON must be told apart from JSON that is not a page, and never read as one.
    const auto from_text = read_pull_page_text(text);
    const auto expected =
        value.error() == JsonRefusal::too_deep ? PullPageTextFailure::too_deep : PullPageTextFailure::not_json;
    if (from_text || from_text.error() != expected) __builtin_trap();
  }
  if (value) {
    // What was read is shallow enough for the recursive writer.
    (void)dump_compact(*value);
    (void)read_sync_change_value(*value);
    // A page read from the reply's text, in either way, is the page read from its parsed value.
    const auto from_value = reference::read_pull_page_value(*value);
    const auto from_events = reference::read_pull_page_events(*reply);
    const auto from_text = read_pull_page_text(text);
    if (!from_text && from_text.error() != PullPageTextFailure::not_a_page) __builtin_trap();
    for (const PullPage* page : {from_events ? &*from_events : nullptr, from_text ? &*from_text : nullptr}) {
      if ((page != nullptr) != from_value.has_value()) __builtin_trap();
      if (page && (page->changes != from_value->changes || page->next_cursor != from_value->next_cursor ||
                   page->has_more != from_value->has_more)) {
        __builtin_trap();
      }
    }
    (void)read_initialization_status_value(*value);
  }
  return 0;
}
