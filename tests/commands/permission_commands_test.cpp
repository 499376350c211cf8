#include "commands/permission_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

TEST(PermissionName, IsQuotedWithEscapes) {
  struct Case {
    std::string name;
    const char* quoted;
  };
  const Case cases[] = {
      {"accessibility", R"("accessibility")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\0\t\n\r", 4), R"("\0\t\n\r")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\u00e9t\u00e9 \u6f22", "\"\u00e9t\u00e9 \u6f22\""},
      {"e\u0301", R"("e\u{301}")"},                 // a combining mark
      {"a\u200bb\u00ad", R"("a\u{200b}b\u{ad}")"},  // format characters
      {"\u0085\u2028\u00a0", R"("\u{85}\u{2028}\u{a0}")"},
      {"\U000e0001\U0010ffff", R"("\u{e0001}\u{10ffff}")"},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_permission_name(c.name), c.quoted) << c.quoted;
  }
  EXPECT_EQ(request_permission_blocking("microphone").error(), "\"microphone\" is not a permission on this platform");
}

TEST(SetupOutcome, NamesTheExitStatus) {
  struct Case {
    platform::ProgramEnd end;
    const char* text;  // null: success
  };
  const Case cases[] = {
      {{false, 0}, nullptr},
      {{false, 126}, "Setup was cancelled."},
      {{false, 127}, "Setup was cancelled."},
      {{false, 2}, "Setup failed (exit code: 2)."},
      {{false, 255}, "Setup failed (exit code: 255)."},
      {{false, static_cast<int32_t>(0xC0000005u)}, "Setup failed (exit code: 0xc0000005)."},
      {{true, 9}, "Setup failed (signal: 9)."},
  };
  for (const auto& c : cases) {
    auto text = setup_outcome_text(c.end);
    if (c.text) {
      EXPECT_EQ(text, std::optional<std::string>(c.text));
    } else {
      EXPECT_EQ(text, std::nullopt);
    }
  }
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A setup folder with the two files, a fake pkexec that writes down what it
// was given and what it found, and a private runtime directory.
class SetupRun : public ::testing::Test {
 protected:
  SetupRun() {
    fs::create_directories(install);
    fs::create_directories(runtime);
    std::ofstream(install / "setup-input.sh") << "echo set up\n";
    std::ofstream(install / "70-tavik-input.rules") << "# rules\n";
    fs::create_directories(bin);
    std::ofstream(bin / "pkexec") << "#!/bin/sh\n"
                                     "log=\"$FAKE_PKEXEC_LOG\"\n"
                                     "echo \"$@\" > \"$log\"\n"
                                     "dir=$(dirname \"$2\")\n"
                                     "stat -c '%a' \"$dir\" >> \"$log\"\n"
                                     "ls \"$dir\" >> \"$log\"\n"
                                     "cat \"$2\" >> \"$log\"\n"
                                     "exit \"$FAKE_PKEXEC_EXIT\"\n";
    fs::permissions(bin / "pkexec", fs::perms::owner_all);
    setenv("FAKE_PKEXEC_LOG", log_file.c_str(), 1);
    setenv("FAKE_PKEXEC_EXIT", "0", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    tools.find_pkexec = [this] { return std::optional<fs::path>(bin / "pkexec"); };
  }
  std::vector<std::string> leftovers(const fs::path& base) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(base)) {
      if (e.path().filename().string().starts_with("tavik-setup-")) out.push_back(e.path().filename().string());
    }
    return out;
  }

  test::TempDir home;
  fs::path install = home / "share" / "tavik";
  fs::path runtime = home / "run";
  fs::path bin = home / "bin";
  fs::path log_file = home / "pkexec.log";
  SetupTools tools = system_setup_tools();
};

TEST_F(SetupRun, RunsACopyInAPrivateFolderAndRemovesIt) {
  auto ran = run_setup(install / "setup-input.sh", tools);
  ASSERT_TRUE(ran) << ran.error();
  std::string log = read(log_file);
  std::istringstream lines(log);
  std::string args, mode, first, second, script;
  std::getline(lines, args);
  std::getline(lines, mode);
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, script);
  EXPECT_TRUE(args.starts_with("/bin/bash " + runtime.string() + "/tavik-setup-")) << args;
  std::string name = fs::path(args.substr(10)).parent_path().filename().string();
  EXPECT_EQ(name.size(), 12u + 16u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 12), std::string::npos) << name;
  EXPECT_EQ(mode, "700");
  EXPECT_EQ(first + " " + second, "70-tavik-input.rules setup-input.sh");
  EXPECT_EQ(script, "echo set up");
  EXPECT_TRUE(leftovers(runtime).empty());

  ASSERT_TRUE(run_setup(install / "setup-input.sh", tools));
  EXPECT_NE(read(log_file).substr(0, args.size()), args) << "each run has a folder of its own";
}

TEST_F(SetupRun, FailuresSayWhatWentWrongAndLeaveNothingBehind) {
  struct Case {
    const char* exit_code;
    const char* text;
  };
  const Case cases[] = {
      {"126", "Setup was cancelled."},
      {"127", "Setup was cancelled."},
      {"2", "Setup failed (exit code: 2)."},
  };
  for (const auto& c : cases) {
    setenv("FAKE_PKEXEC_EXIT", c.exit_code, 1);
    auto ran = run_setup(install / "setup-input.sh", tools);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.text);
  }
  EXPECT_TRUE(leftovers(runtime).empty());

  fs::remove(install / "70-tavik-input.rules");
  auto missing = run_setup(install / "setup-input.sh", tools);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not prepare the setup: No such file or directory (os error 2)");
  EXPECT_TRUE(leftovers(runtime).empty());

  tools.find_pkexec = [] { return std::optional<fs::path>(); };
  auto no_pkexec = run_setup(install / "setup-input.sh", tools);
  ASSERT_FALSE(no_pkexec);
  EXPECT_EQ(no_pkexec.error(), "pkexec is not installed; run the command in a terminal instead");

  tools.find_pkexec = [this] { return std::optional<fs::path>(bin / "no-such-pkexec"); };
  std::ofstream(install / "70-tavik-input.rules") << "# rules\n";
  auto unstartable = run_setup(install / "setup-input.sh", tools);
  ASSERT_FALSE(unstartable);
  EXPECT_EQ(unstartable.error(), "could not start pkexec: No such file or directory (os error 2)");
  EXPECT_TRUE(leftovers(runtime).empty());

  setenv("XDG_RUNTIME_DIR", (home / "gone").c_str(), 1);
  auto no_base = run_setup(install / "setup-input.sh", tools);
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error(), "Could not prepare the setup: No such file or directory (os error 2)")
      << "the base folder is not created";
}

TEST_F(SetupRun, AnEmptyRuntimeDirMeansTheTemporaryFolder) {
  fs::path tmp = home / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", "", 1);
  ASSERT_TRUE(run_setup(install / "setup-input.sh", tools));
  EXPECT_TRUE(read(log_file).starts_with("/bin/bash " + tmp.string() + "/tavik-setup-"));
  unsetenv("TMPDIR");
}

TEST_F(SetupRun, AFailedRemovalIsLoggedAndChangesNoOutcome) {
  test::LogCapture log;
  std::vector<fs::path> kept;
  tools.remove_tree = [&](const fs::path& dir) -> Result<void, IoError> {
    kept.push_back(dir);
    return Err(IoError::os(EBUSY));
  };
  ASSERT_TRUE(run_setup(install / "setup-input.sh", tools)) << "success stays success";
  ASSERT_EQ(kept.size(), 1u);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "tavik_lib::setup");
  EXPECT_EQ(lines[0].message, "could not delete " + kept[0].string() + ": Device or resource busy (os error 16)");
  fs::remove_all(kept[0]);
}

TEST_F(SetupRun, PkexecIsFoundOnTheSearchPath) {
  if (fs::exists("/usr/bin/pkexec")) GTEST_SKIP() << "a real pkexec would ask for rights";
  std::string path = bin.string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  auto ran = run_setup(install / "setup-input.sh");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(read(log_file).starts_with("/bin/bash "));
}

}  // namespace
}  // namespace tavik
