/*
 * Switches this process to the page's LANGUAGE and keeps the user's own value in one static, from
 * which the environment for started programs is rebuilt.
 */
#include "shell/page_language.hpp"

#include <cstdlib>

extern char** environ;

namespace tessoly::shell {
namespace {

constexpr std::string_view kVariable = "LANGUAGE=";

std::optional<std::string>& saved_language() {
  static std::optional<std::string> language;
  return language;
}

}  // namespace

void use_page_language() {
  // Read before setenv overwrites it. Call once: a second call would read back zh_CN and save that
  // as the user's.
  if (const char* own = std::getenv("LANGUAGE")) saved_language() = own;
  setenv("LANGUAGE", kPageGettextLanguage, 1);
}

const std::optional<std::string>& user_language() { return saved_language(); }

std::vector<std::string> with_language(const std::vector<std::string>& environment,
                                       const std::optional<std::string>& language) {
  std::vector<std::string> result;
  for (const auto& entry : environment) {
    // The prefix ends in "=", so LANGUAGE_X=1 stays while each LANGUAGE entry goes.
    if (!entry.starts_with(kVariable)) result.push_back(entry);
  }
  if (language) result.push_back(std::string(kVariable) + *language);
  return result;
}

std::vector<std::string> user_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return with_language(environment, user_language());
}

}  // namespace tessoly::shell
