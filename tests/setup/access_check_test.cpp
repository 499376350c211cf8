/*
 * Tests readiness_probe, which combines a hotkey name, an optional setup script path and the
 * InputAccess the platform reports into Permissions. It also tests the helpers used to offer and
 * run that script: shell_quote, find_pkexec_in and search_path_dirs. The tests that depend on
 * APPIMAGE set or unset it in this process's environment and remove it again, so they do not leak
 * into each other. Platform differences are handled with kAccessFromKeyIdAlone and
 * kSystemSearchPath rather than by skipping tests.
 */
#include "setup/access_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json_writer.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

using test::set_env;
using test::unset_env;

#ifdef _WIN32
// Windows' C runtime cannot hold an empty variable; any value counts the same.
constexpr const char* kInAppImage = "Tavik.AppImage";
#else
// An empty value still counts as set; only whether APPIMAGE exists matters to the probe here.
constexpr const char* kInAppImage = "";
#endif

// One keyboard reached by the hook and a working key sender, as the rows below use these two
// fields.
const InputAccess kAllThere{1, true};

// A known key with full access gives one keyboard, ready, and no setup command. The unknown key
// gives no keyboard and not ready, yet supported and can_type stay true. The JSON is compact with
// a fixed member order, and the platforms' unset answers show as null.
TEST(ReadinessProbe, FollowsTheKeyIdWithoutAScript) {
  set_env("APPIMAGE", kInAppImage);
  Permissions valid = readiness_probe("KEY_RIGHTCTRL", std::nullopt, kAllThere);
  EXPECT_EQ(valid.keyboards, 1u);
  EXPECT_TRUE(valid.ready);
  EXPECT_FALSE(valid.setup_command.has_value());
  EXPECT_FALSE(valid.can_run_setup);
  Permissions invalid = readiness_probe("KEY_NOPE", std::nullopt, kAllThere);
  EXPECT_EQ(invalid.keyboards, 0u);
  EXPECT_FALSE(invalid.ready);
  EXPECT_TRUE(invalid.supported);
  EXPECT_TRUE(invalid.can_type);
  EXPECT_EQ(to_json(permissions_to_json(valid)),
            R"({"supported":true,"keyboards":1,"can_type":true,"ready":true,"setup_command":null,)"
            R"("can_run_setup":false,"accessibility":null,"input_monitoring":null,"microphone":"granted"})");
  unset_env("APPIMAGE");
}

// A hook that could not start, or a display without typing, is no access,
// however valid the key: the welcome checks and the ready line must say so.
TEST(ReadinessProbe, ReportsWhatThePlatformGivesExceptOnWindows) {
  struct Row {
    const char* what;
    const char* hotkey;
    InputAccess input;
    uint64_t keyboards;  // elsewhere than on Windows
    bool can_type;
  };
  const Row rows[] = {
      {"all there", "KEY_RIGHTCTRL", {1, true}, 1, true},
      {"two keyboards", "KEY_F9", {2, true}, 2, true},
      {"no keyboard hook", "KEY_RIGHTCTRL", {0, true}, 0, true},
      {"no key sender", "KEY_RIGHTCTRL", {1, false}, 1, false},
      {"neither", "KEY_RIGHTCTRL", {0, false}, 0, false},
      {"an unknown key reads no keyboard", "KEY_NOPE", {2, true}, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Permissions p = readiness_probe(r.hotkey, std::nullopt, r.input);
    const bool valid = std::string_view(r.hotkey) != "KEY_NOPE";
    // Where kAccessFromKeyIdAlone holds, the reported input is ignored: keyboards is 1 for a known
    // key and 0 for KEY_NOPE, and can_type is always true. Elsewhere the reported values pass
    // through, except that an unknown key forces 0, as in the last row where {2, true} still gives
    // 0. In every row, ready means keyboards > 0.
    const uint64_t keyboards = kAccessFromKeyIdAlone ? (valid ? 1 : 0) : r.keyboards;
    EXPECT_EQ(p.keyboards, keyboards);
    EXPECT_EQ(p.ready, keyboards > 0);
    EXPECT_EQ(p.can_type, kAccessFromKeyIdAlone || r.can_type);
    EXPECT_TRUE(p.supported);
    EXPECT_EQ(p.microphone, MicrophoneAccess::Granted);
  }
}

// Outside an AppImage, the command is "sudo bash" followed by the script path. can_run_setup has
// to match whether pkexec is found on this machine's PATH. With APPIMAGE set, no command is
// offered at all.
TEST(ReadinessProbe, WithAScriptOffersTheManualCommandUnlessInAnAppImage) {
  unset_env("APPIMAGE");
  Permissions p = readiness_probe("KEY_F9", std::filesystem::path("/opt/tavik/setup-input.sh"), kAllThere);
  EXPECT_EQ(p.setup_command, "sudo bash /opt/tavik/setup-input.sh");
  EXPECT_EQ(p.can_run_setup, find_pkexec().has_value());
  set_env("APPIMAGE", kInAppImage);
  EXPECT_FALSE(readiness_probe("KEY_F9", std::filesystem::path("/x"), kAllThere).setup_command.has_value());
  unset_env("APPIMAGE");
}

// Plain path characters stay bare, and the empty string stays empty rather than becoming ''. A
// space, backslash, $ or non-ASCII byte forces single quotes. An embedded single quote closes the
// quotes, is escaped, and reopens them: it's becomes 'it'\''s'.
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

// Entries are searched in PATH order and a directory named pkexec is skipped, so b wins over c. A
// PATH holding only a, or no PATH at all, finds nothing.
TEST(FindPkexec, FirstFileOnThePathAndNeverADirectory) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a" / "pkexec");  // a directory does not count
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "c");
  std::ofstream(dir / "b" / "pkexec") << "";
  std::ofstream(dir / "c" / "pkexec") << "";
  const char* separator = kSystemSearchPath == SearchPathRules::Windows ? ";" : ":";
  std::string path = (dir / "a").string() + separator + (dir / "b").string() + separator + (dir / "c").string();
  EXPECT_EQ(find_pkexec_in(path.c_str()), dir / "b" / "pkexec");
  EXPECT_EQ(find_pkexec_in((dir / "a").string().c_str()), std::nullopt);
  EXPECT_EQ(find_pkexec_in(nullptr), std::nullopt);
}

// Unix rules split on every colon and treat ';' as an ordinary character; a trailing colon or an
// empty value gives an empty entry. Windows rules split only on semicolons outside double quotes,
// drop the quote characters wherever they stand, and treat ':' as ordinary.
TEST(SearchPathDirs, SplitsByEachSystemsRules) {
  using V = std::vector<std::string>;
  struct Row {
    SearchPathRules rules;
    const char* value;
    V dirs;
  };
  const Row rows[] = {
      {SearchPathRules::Unix, "/usr/bin:/bin", V{"/usr/bin", "/bin"}},
      {SearchPathRules::Unix, "/a;b:", V{"/a;b", ""}},
      {SearchPathRules::Unix, "", V{""}},
      {SearchPathRules::Windows, "C:\\bin;D:\\x", V{"C:\\bin", "D:\\x"}},
      {SearchPathRules::Windows, "\"C:\\a;b\";C:\\c", V{"C:\\a;b", "C:\\c"}},
      {SearchPathRules::Windows, "C:\\my \"dir\"\\x;", V{"C:\\my dir\\x", ""}},
      {SearchPathRules::Windows, "C:\\a:b", V{"C:\\a:b"}},
  };
  for (const Row& row : rows) EXPECT_EQ(search_path_dirs(row.value, row.rules), row.dirs) << row.value;
}

#ifdef _WIN32
// The quoted entry "a;b" is one directory and is searched first, so the directory c, which is
// never created, is not needed.
TEST(FindPkexec, AQuotedDirectoryMayHoldTheSeparator) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a;b");
  std::ofstream(dir / "a;b" / "pkexec") << "";
  std::string path = "\"";
  path += (dir / "a;b").string();
  path += "\";";
  path += (dir / "c").string();
  EXPECT_EQ(find_pkexec_in(path.c_str()), dir / "a;b" / "pkexec");
}
#endif

}  // namespace
}  // namespace tavik
