#include "shell/navigation_policy.hpp"

namespace tessoly::shell {

bool is_own_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

NavigationVerdict judge_navigation(std::string_view uri, bool user_initiated) {
  // Empty and inline frames hold only what the page itself writes into them.
  if (is_own_address(uri) || uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::allow;
  const bool web_link = uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
  return web_link && user_initiated ? NavigationVerdict::open_in_browser : NavigationVerdict::refuse;
}

}  // namespace tessoly::shell
