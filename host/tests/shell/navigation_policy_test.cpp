/*
 * Maps an address and a user-initiated flag to one of three verdicts: show it in the window, hand
 * it to the browser or refuse it. A single table checks that the whole origin has to match, and
 * that a click opens web and mail links but does not lift the refusal of file, data and javascript
 * addresses.
 */
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace tessoly::shell {
namespace {

TEST(NavigationPolicy, OnlyThePageOriginIsShown) {
  struct Case {
    const char* name;
    const char* uri;
    bool user_initiated;
    NavigationVerdict verdict;
  };
  const std::vector<Case> cases{
      {"the page", "tessoly://localhost/index.html", false, NavigationVerdict::allow},
      {"the origin alone", "tessoly://localhost", false, NavigationVerdict::allow},
      {"a query", "tessoly://localhost?x=1", false, NavigationVerdict::allow},
      {"an empty frame", "about:blank", false, NavigationVerdict::allow},
      {"an inline frame", "about:srcdoc", false, NavigationVerdict::allow},
      {"another about page", "about:config", false, NavigationVerdict::refuse},
      {"a look-alike host", "tessoly://localhost.example.com/", false, NavigationVerdict::refuse},
      {"another port", "tessoly://localhost:8080/", false, NavigationVerdict::refuse},
      {"another host of the scheme", "tessoly://evil/", false, NavigationVerdict::refuse},
      {"a web link clicked", "https://example.com/", true, NavigationVerdict::open_in_browser},
      {"a plain web link clicked", "http://example.com/", true, NavigationVerdict::open_in_browser},
      {"a mail link clicked", "mailto:a@example.com", true, NavigationVerdict::open_in_browser},
      {"a script sending the window away", "https://example.com/", false, NavigationVerdict::refuse},
      {"a local file", "file:///etc/passwd", true, NavigationVerdict::refuse},
      {"a data address", "data:text/html,<p>x</p>", true, NavigationVerdict::refuse},
      {"javascript", "javascript:alert(1)", true, NavigationVerdict::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri, c.user_initiated), c.verdict) << c.name;
}

}  // namespace
}  // namespace tessoly::shell
