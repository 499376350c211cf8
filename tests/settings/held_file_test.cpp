// A record file that another program holds for a while (a virus scanner, a
// sync tool, a file server): read once it lets go within a moment; held
// longer, it is left where it is, and no save of this run replaces it.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/files.h"
#include "settings/settings.h"
#include "support/file_holder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FileHolder;

Settings users_own() {
  Settings s = Settings::defaults();
  s.backend_url = "https://mine.example";
  s.onboarded = true;
  s.autostart_set = true;
  return s;
}

std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Holding {
  const char* what;
  FileHolder::Way way;
};
#if defined(_WIN32)
const Holding kHoldings[] = {
    {"open without read sharing", FileHolder::Way::ShareDelete},
    {"open without any sharing", FileHolder::Way::ShareNothing},
    {"locked", FileHolder::Way::Lock},
};
#else
// A lease is the one way there.
const Holding kHoldings[] = {{"under a lease", FileHolder::Way::ShareDelete}};
#endif

// Whether a read of the held file is refused as one of a file in use. Wine
// keeps a lock from nobody's reads, as Windows does: that row is passed over.
bool reads_refused(const fs::path& file, const Holding& holding) {
  auto text = platform::read_file(file);
  if (text) {
    std::cout << "[ NOTE     ] " << holding.what << ": this system lets the file be read all the same\n";
    return false;
  }
  EXPECT_TRUE(text.error().in_use) << text.error().describe();
  return true;
}

TEST(HeldRecordFile, AFileHeldForAMomentIsReadOnceItIsFree) {
  for (const auto& holding : kHoldings) {
    SCOPED_TRACE(holding.what);
    test::TempDir dir;
    ASSERT_TRUE(users_own().save(dir.path()).ok());
    FileHolder holder(dir / "settings.json", holding.way, 500ms);
    ASSERT_TRUE(holder.held()) << holder.error();
    if (!reads_refused(dir / "settings.json", holding)) continue;
    test::LogCapture log;
    EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside), users_own());
    EXPECT_FALSE(kept_as_it_is(dir.path(), kSettingsFile));
    EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));
    EXPECT_TRUE(log.lines().empty()) << log.text();
  }
}

TEST(HeldRecordFile, AFileHeldAllTheWhileIsLeftAsItIsAndNoSaveOfTheRunReplacesIt) {
  for (const auto& holding : kHoldings) {
    SCOPED_TRACE(holding.what);
    test::TempDir dir;
    fs::path file = dir / "settings.json";
    ASSERT_TRUE(users_own().save(dir.path()).ok());
    const std::string before = content(file);
    {
      FileHolder holder(file, holding.way);
      ASSERT_TRUE(holder.held()) << holder.error();
      if (!reads_refused(file, holding)) continue;
      test::LogCapture log;
      EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside), std::nullopt);
      EXPECT_TRUE(kept_as_it_is(dir.path(), kSettingsFile));
      EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));
      auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u) << log.text();
      EXPECT_EQ(lines[0].level, log::Level::Warn);
      EXPECT_EQ(lines[0].target, "tavik_lib::settings");
      EXPECT_TRUE(lines[0].message.starts_with(file.string() + " is in use by another program and was left as it is: "))
          << lines[0].message;

      auto saved = Settings::defaults().save(dir.path());
      ASSERT_FALSE(saved.ok()) << "a save would put the defaults in place of the user's settings";
      EXPECT_EQ(saved.error().describe(), file.string() +
                                              " was in use by another program when Tavik read it and is kept as it "
                                              "is until Tavik can read it again");
    }
    EXPECT_EQ(content(file), before);
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

    // The next start reads it, and saves go as usual again.
    EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside), users_own());
    EXPECT_FALSE(kept_as_it_is(dir.path(), kSettingsFile));
    Settings changed = users_own();
    changed.hotkey = "KEY_F9";
    EXPECT_TRUE(changed.save(dir.path()).ok());
    EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), changed);
  }

  // A held session file is left too; the next sign-in may replace it.
  test::TempDir dir;
  ASSERT_TRUE(save_json_file(dir.path(), kSessionFile, Session{"t", "e"}).ok());
  FileHolder holder(dir / "session.json", FileHolder::Way::ShareDelete);
  ASSERT_TRUE(holder.held()) << holder.error();
  test::LogCapture log;
  EXPECT_EQ(load_json_file<Session>(dir.path(), kSessionFile, Unusable::SetAsideLinks), std::nullopt);
  EXPECT_NE(log.text().find("is in use by another program"), std::string::npos) << log.text();
  EXPECT_FALSE(kept_as_it_is(dir.path(), kSessionFile));
  EXPECT_FALSE(fs::exists(dir / "session.json.bad"));
}

}  // namespace
}  // namespace tavik
