// Feeds arbitrary JSON text to every argument-record reader: none may crash, throw or read out of
// bounds, whatever the shapes, numbers and strings of the input.
#include <cstdint>
#include <string_view>

#include "commands/arg_readers.hpp"

using namespace tessoly;
using namespace tessoly::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  (void)read_task_input(*value);
  (void)read_task_query(*value);
  (void)read_task_view(*value);
  (void)read_task_children_input(*value);
  (void)read_category_input(*value);
  (void)read_anniversary_input(*value);
  (void)read_anniversary_record_input(*value);
  (void)read_account_input(*value);
  (void)read_credentials(*value);
  (void)read_reminder_requests(*value);
  (void)read_i64(*value);
  (void)read_u64(*value);
  (void)read_optional_text(*value);
  CommandCall call{"save_user_task", *value, nullptr, nullptr};
  (void)arg_value(call, "input", &read_task_input);
  (void)arg_i64(call, "progress");
  return 0;
}
