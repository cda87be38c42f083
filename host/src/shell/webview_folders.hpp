#pragma once
// The web view's own folders: its storage inside the data folder and its cache under the user's
// cache folder, both owner-only like the data folder.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::shell {

struct WebViewFolders {
  std::filesystem::path storage;
  std::filesystem::path cache;
};

WebViewFolders webview_folders(const std::filesystem::path& data_dir, const std::filesystem::path& cache_base,
                               std::string_view identifier);

// Creates both folders (and missing parents) 0700 before WebKit would make them 0755, and closes
// one that an earlier run left open to others. WebKit's files inside keep WebKit's own modes, out of
// anyone else's reach behind the folder.
Status make_webview_folders_private(const WebViewFolders& folders);

}  // namespace tessoly::shell
