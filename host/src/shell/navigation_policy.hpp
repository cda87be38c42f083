#pragma once
// Which addresses the window may show: only the page's own; web links go to the user's browser.
#include <string_view>

namespace tessoly::shell {

inline constexpr std::string_view kPageOrigin = "tessoly://localhost";

enum class NavigationVerdict { allow, open_in_browser, refuse };

// True for our scheme at our host ("tessoly://localhost/..."), false for any look-alike.
bool is_own_address(std::string_view uri);

// `user_initiated`: a click on a link, or a new window; a web address that a script or a frame
// inside the page would load is refused instead of opened.
NavigationVerdict judge_navigation(std::string_view uri, bool user_initiated);

}  // namespace tessoly::shell
