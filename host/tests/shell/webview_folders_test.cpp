/*
 * Checks where the web view keeps its storage and cache and that those folders are open to their
 * owner only. Paths come from webview_folders, and make_webview_folders_private then creates or
 * tightens them on a real temporary folder.
 */
#include "shell/webview_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tessoly::shell {
namespace {

// The mask keeps the setuid, setgid and sticky bits, so a comparison with 0700 also fails when one
// of those is set.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(WebViewFolders, AreMadeOwnerOnlyAndClosedWhenLeftOpen) {
  testing::TempDir dir;
  const auto folders = webview_folders(dir.path() / "data" / "app", dir.path() / "cache", "app.id");
  EXPECT_EQ(folders.storage, dir.path() / "data" / "app" / "webview");
  EXPECT_EQ(folders.cache, dir.path() / "cache" / "app.id");

  ASSERT_TRUE(make_webview_folders_private(folders));
  // The direct parents are created private too, not just the two folders themselves.
  for (const auto& folder : {folders.storage, folders.storage.parent_path(), folders.cache, folders.cache.parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }

  // As an earlier build left them.
  std::filesystem::permissions(folders.storage, std::filesystem::perms(0755));
  std::filesystem::permissions(folders.cache, std::filesystem::perms(0755));
  // The file has to survive the second call: an existing folder is tightened in place, never
  // emptied or made anew.
  std::ofstream(folders.cache / "kept") << "x";
  ASSERT_TRUE(make_webview_folders_private(folders));
  EXPECT_EQ(mode_of(folders.storage), 0700u);
  EXPECT_EQ(mode_of(folders.cache), 0700u);
  EXPECT_TRUE(std::filesystem::exists(folders.cache / "kept"));
}

TEST(WebViewFolders, AFileInTheWayIsToldInChinese) {
  testing::TempDir dir;
  // A plain file sits where the parent of the cache folder should be, so app.id cannot be created
  // below it. The error names the wanted folder, not the file.
  std::ofstream(dir.path() / "cache") << "x";
  const auto folders = webview_folders(dir.path() / "data", dir.path() / "cache", "app.id");
  const auto made = make_webview_folders_private(folders);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "无法为网页视图创建私有文件夹 " + folders.cache.string());
}

}  // namespace
}  // namespace tessoly::shell
