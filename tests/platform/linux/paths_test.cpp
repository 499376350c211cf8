#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

TEST(ConfigHome, XdgWhenAbsoluteElseHomeConfig) {
  EXPECT_EQ(config_home("/x/cfg", "/home/u"), std::filesystem::path("/x/cfg"));
  EXPECT_EQ(config_home("relative", "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home("", "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home(nullptr, "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home(nullptr, "rel"), std::nullopt);
  EXPECT_EQ(config_home(nullptr, nullptr), std::nullopt);
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateRuntimeDir, XdgRuntimeDirOnlyWhenItIsThisUsersPrivateFolder) {
  constexpr uid_t kOtherUser = 65534;
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* what;
    const char* xdg;   // relative to the temporary folder; nullptr: unset
    mode_t mode;       // given to that folder
    bool other_owner;  // the folder belongs to another user (needs root)
    bool uses_xdg;
  };
  const Row rows[] = {
      {"a private folder of this user", "run", 0700, false, true},
      {"unset", nullptr, 0, false, false},
      {"open to others", "run", 0755, false, false},
      {"another user's, kept by su", "run", 0700, true, false},
      {"not there", "gone", 0, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.other_owner && !root) continue;
    test::TempDir tmp;
    fs::path xdg = row.xdg ? tmp / row.xdg : fs::path();
    if (row.mode) {
      fs::create_directory(xdg);
      ASSERT_EQ(::chmod(xdg.c_str(), row.mode), 0);
      if (row.other_owner) {
        ASSERT_EQ(::chown(xdg.c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    fs::path cache = tmp / "cache";
    auto dir = private_runtime_dir("com.tavik.test", row.xdg ? xdg.c_str() : nullptr, cache.c_str(), "/nowhere");
    ASSERT_TRUE(dir) << dir.error();
    fs::path fallback = cache / "com.tavik.test" / "runtime";
    EXPECT_EQ(*dir, row.uses_xdg ? xdg : fallback);
    if (!row.uses_xdg) {
      EXPECT_EQ(mode_of(fallback), 0700u);
    }
    // The same folder on every call: two launches must meet in it.
    auto again = private_runtime_dir("com.tavik.test", row.xdg ? xdg.c_str() : nullptr, cache.c_str(), "/nowhere");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *dir);
  }
}

TEST(PrivateRuntimeDir, TheFallbackIsClosedToOthersOrRefusedByName) {
  test::TempDir tmp;
  fs::path fallback = tmp / ".cache" / "com.tavik.test" / "runtime";
  fs::create_directories(fallback);
  ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
  auto dir = private_runtime_dir("com.tavik.test", nullptr, nullptr, tmp.path().c_str());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, fallback);
  EXPECT_EQ(mode_of(fallback), 0700u) << "our own folder, closed again";

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user's";
  ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
  auto refused = private_runtime_dir("com.tavik.test", nullptr, nullptr, tmp.path().c_str());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the runtime folder is not private: " + fallback.string() + " belongs to another user");
  EXPECT_EQ(mode_of(fallback), 0700u) << "another user's folder is left alone";
}

}  // namespace
}  // namespace tavik::platform
