// The configuration folder is the identifier's folder in the roaming
// application data known folder.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

TEST(ConfigDir, IsTheIdentifiersFolderInRoamingAppData) {
  wchar_t* roaming = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)));
  std::filesystem::path expected = std::filesystem::path(roaming) / "com.tavik.desktop";
  CoTaskMemFree(roaming);
  auto dir = config_dir("com.tavik.desktop");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, expected);
  EXPECT_TRUE(std::filesystem::is_directory(dir->parent_path()));
  // Non-ASCII identifiers reach the wide path intact.
  auto accented = config_dir("caf\xC3\xA9");
  ASSERT_TRUE(accented.ok());
  EXPECT_EQ(accented->filename().wstring(), L"caf\u00e9");
}

}  // namespace
}  // namespace tavik::platform
