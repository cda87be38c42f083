#pragma once
// The page is Chinese, and so must be the texts that WebKit and GTK write themselves (form hints, file
// dialogs): they come from gettext, which follows LANGUAGE. Programs this one starts (the user's web
// browser, a restart of itself) get the user's own LANGUAGE back.
#include <optional>
#include <string>
#include <vector>

namespace tessoly::shell {

inline constexpr const char* kPageLanguage = "zh-CN";  // the page's own tag, for WebKit
inline constexpr const char* kPageGettextLanguage = "zh_CN";

// Sets LANGUAGE for this process; call before any other thread starts. Remembers the user's value.
void use_page_language();

// The user's LANGUAGE as it was before use_page_language (nullopt: unset, or not called yet).
const std::optional<std::string>& user_language();

// `environment` ("NAME=value" entries) with LANGUAGE set to `language`, or removed when it is nullopt.
std::vector<std::string> with_language(const std::vector<std::string>& environment,
                                       const std::optional<std::string>& language);

// This process's environment as the user gave it, for a program it starts.
std::vector<std::string> user_environment();

}  // namespace tessoly::shell
