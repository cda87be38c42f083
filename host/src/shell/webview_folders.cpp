/*
 * Derives the web view's two folder paths and makes both folders owner-only.
 */
#include "shell/webview_folders.hpp"

#include <sys/stat.h>

#include "common/posix_io.hpp"

namespace tessoly::shell {

WebViewFolders webview_folders(const std::filesystem::path& data_dir, const std::filesystem::path& cache_base,
                               std::string_view identifier) {
  return {data_dir / "webview", cache_base / identifier};
}

Status make_webview_folders_private(const WebViewFolders& folders) {
  for (const auto& folder : {folders.storage, folders.cache}) {
    // Setting the mode separately also covers a folder that already existed. The first failure
    // ends the loop, so the other folder may remain untouched.
    if (!create_private_directories(folder) || ::chmod(folder.c_str(), 0700) != 0) {
      return fail("无法为网页视图创建私有文件夹 " + folder.string());
    }
  }
  return {};
}

}  // namespace tessoly::shell
