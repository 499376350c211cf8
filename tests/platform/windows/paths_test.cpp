// The configuration folder is the identifier's folder in the roaming
// application data known folder; a failure to find it, like every system
// failure, names its code in the one signed form.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/paths.h"

#include "platform/windows/hresult_text.h"

#include <gtest/gtest.h>

#include <optional>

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

// This process's HKEY_CURRENT_USER while it lives: a key of its own whose
// shell folders name a roaming folder that does not exist.
class UserWithoutRoamingFolder {
 public:
  UserWithoutRoamingFolder() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user_, nullptr);
    const wchar_t* missing = L"C:\\tavik-test-no-such-folder\\Roaming";
    for (const wchar_t* folders : {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
      RegSetKeyValueW(user_, folders, L"AppData", REG_SZ, missing,
                      static_cast<DWORD>((wcslen(missing) + 1) * sizeof(wchar_t)));
    }
    overridden_ = RegOverridePredefKey(HKEY_CURRENT_USER, user_) == ERROR_SUCCESS;
  }
  ~UserWithoutRoamingFolder() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  bool overridden() const { return overridden_; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Tavik tests\\user without a roaming folder";
  HKEY user_ = nullptr;
  bool overridden_ = false;
};

TEST(ConfigDir, AMissingRoamingFolderNamesItsCodeSigned) {
  std::optional<Result<std::filesystem::path, std::string>> dir;
  {
    UserWithoutRoamingFolder user;
    ASSERT_TRUE(user.overridden());
    dir = config_dir("com.tavik.desktop");
  }
  ASSERT_FALSE(dir->ok()) << dir->value();
  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) or a kin of it: negative.
  EXPECT_TRUE(dir->error().starts_with("no roaming application data folder: ")) << dir->error();
  EXPECT_NE(dir->error().find(" (os error -21470"), std::string::npos) << dir->error();
}

TEST(WindowsErrorText, NamesTheCodeAsASigned32BitNumber) {
  struct Case {
    unsigned long code;
    std::string ending;
  } cases[] = {
      {ERROR_ACCESS_DENIED, " (os error 5)"},
      {ERROR_PATH_NOT_FOUND, " (os error 3)"},
      {0x80070005u, " (os error -2147024891)"},  // E_ACCESSDENIED
      {0x80070003u, " (os error -2147024893)"},  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
      {0x88890004u, "HRESULT 0x88890004 (os error -2004287484)"},  // no text in the system's table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    for (const std::string& text : {windows_error_text(c.code), hresult_text(static_cast<HRESULT>(c.code))}) {
      EXPECT_TRUE(text.ends_with(c.ending)) << text;
      EXPECT_FALSE(text.starts_with(" (os error")) << "no message";
    }
  }
}

}  // namespace
}  // namespace tavik::platform
