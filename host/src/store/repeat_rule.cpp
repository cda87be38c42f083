/*
 * Parses a repeat rule and tests its kind, ruling out unreadable text, non-objects and non-strings
 * before comparing.
 */
#include "store/repeat_rule.hpp"

#include "common/json.hpp"

namespace tessoly::store {

bool is_non_repeating(std::string_view repeat_rule) {
  auto rule = parse_json(repeat_rule);
  if (!rule || !rule->is_object()) return false;
  auto kind = rule->find("kind");
  return kind != rule->end() && kind->is_string() && kind->get_ref<const std::string&>() == "none";
}

}  // namespace tessoly::store
