#include "setup/access_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/json_writer.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

TEST(ReadinessProbe, FollowsTheKeyIdWithoutAScript) {
  setenv("APPIMAGE", "", 1);
  Permissions valid = readiness_probe("KEY_RIGHTCTRL", std::nullopt);
  EXPECT_EQ(valid.keyboards, 1u);
  EXPECT_TRUE(valid.ready);
  EXPECT_FALSE(valid.setup_command.has_value());
  EXPECT_FALSE(valid.can_run_setup);
  Permissions invalid = readiness_probe("KEY_NOPE", std::nullopt);
  EXPECT_EQ(invalid.keyboards, 0u);
  EXPECT_FALSE(invalid.ready);
  EXPECT_TRUE(invalid.supported);
  EXPECT_TRUE(invalid.can_type);
  EXPECT_EQ(to_json(permissions_to_json(valid)),
            R"({"supported":true,"keyboards":1,"can_type":true,"ready":true,"setup_command":null,)"
            R"("can_run_setup":false,"accessibility":null,"input_monitoring":null,"microphone":"granted"})");
  unsetenv("APPIMAGE");
}

TEST(ReadinessProbe, WithAScriptOffersTheManualCommandUnlessInAnAppImage) {
  unsetenv("APPIMAGE");
  Permissions p = readiness_probe("KEY_F9", std::filesystem::path("/opt/tavik/setup-input.sh"));
  EXPECT_EQ(p.setup_command, "sudo bash /opt/tavik/setup-input.sh");
  EXPECT_EQ(p.can_run_setup, find_pkexec().has_value());
  setenv("APPIMAGE", "", 1);
  EXPECT_FALSE(readiness_probe("KEY_F9", std::filesystem::path("/x")).setup_command.has_value());
  unsetenv("APPIMAGE");
}

TEST(ShellQuote, BareOrSingleQuoted) {
  const std::pair<const char*, const char*> rows[] = {
      {"/usr/lib/tavik/setup-input.sh", "/usr/lib/tavik/setup-input.sh"},
      {"", ""},
      {"/my dir/x.sh", "'/my dir/x.sh'"},
      {"it's", "'it'\\''s'"},
      {"C:\\Tavik\\setup.sh", "'C:\\Tavik\\setup.sh'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"a$b", "'a$b'"},
  };
  for (auto [in, out] : rows) EXPECT_EQ(shell_quote(in), out) << in;
}

TEST(FindPkexec, FirstFileOnThePathAndNeverADirectory) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a" / "pkexec");  // a directory does not count
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "c");
  std::ofstream(dir / "b" / "pkexec") << "";
  std::ofstream(dir / "c" / "pkexec") << "";
  std::string path = (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string();
  EXPECT_EQ(find_pkexec_in(path.c_str()), dir / "b" / "pkexec");
  EXPECT_EQ(find_pkexec_in((dir / "a").c_str()), std::nullopt);
  EXPECT_EQ(find_pkexec_in(nullptr), std::nullopt);
}

}  // namespace
}  // namespace tavik
