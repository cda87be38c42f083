#pragma once
// Reference readers of a pull page, built on the product's record reader: from a parsed value and
// from the events of the reply's text. The product reads a page in one pass
// (sync/pull_page_reader.hpp); the tests and the fuzz target check it against these.
#include "common/json.hpp"
#include "common/result.hpp"
#include "sync/json_events.hpp"
#include "sync/records.hpp"

namespace tessoly::sync::reference {

Result<PullPage> read_pull_page_value(const Json& value);
// Events made with RepeatedMember::keep_last read the page as read_pull_page_value reads the
// parsed text.
Result<PullPage> read_pull_page_events(JsonEvents& events);

}  // namespace tessoly::sync::reference
