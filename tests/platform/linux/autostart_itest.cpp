#include <glib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/xdg_autostart.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a desktop reads from the Exec line: the string escapes, then the
// field codes, then the shell-like quoting.
std::vector<std::string> parse_exec(const std::string& entry) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_data(kf, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    if (exec) {
      std::string line;
      for (const char* c = exec; *c; ++c) {
        if (c[0] == '%' && c[1] == '%') ++c;
        line += *c;
      }
      gchar** args = nullptr;
      if (g_shell_parse_argv(line.c_str(), nullptr, &args, nullptr)) {
        for (gchar** a = args; *a; ++a) argv.emplace_back(*a);
        g_strfreev(args);
      }
      g_free(exec);
    }
  }
  g_key_file_free(kf);
  return argv;
}

TEST(Autostart, EnableDisableAndQueryRoundTrip) {
  test::TempDir home;
  XdgAutostart a(home / "config", "Tavik", std::filesystem::path("/opt/Tavik App/tavik"));
  auto entry = home / "config" / "autostart" / "Tavik.desktop";
  EXPECT_EQ(a.entry_path(), entry);

  EXPECT_EQ(a.is_enabled().value(), false);
  ASSERT_TRUE(a.enable());
  EXPECT_EQ(a.is_enabled().value(), true);
  EXPECT_EQ(read(entry),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavik\nExec=\"/opt/Tavik App/tavik\"\n"
            "Terminal=false\nStartupNotify=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(a.enable()) << "enabling twice is fine";
  ASSERT_TRUE(a.disable());
  EXPECT_EQ(a.is_enabled().value(), false);
  EXPECT_TRUE(a.disable()) << "disabling an absent entry is fine";
}

TEST(Autostart, AnEntryTheDesktopSwitchedOffIsNotEnabled) {
  struct Case {
    const char* tail;
    bool enabled;
  };
  const Case cases[] = {
      {"", true},
      {"Hidden=true\n", false},
      {"Hidden = true\n", false},
      {"Hidden=false\n", true},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Action x]\nHidden=true\n", true},
      {"# Hidden=true\n", true},
      {"Hidden=true\nHidden=false\n", true},
  };
  test::TempDir home;
  XdgAutostart a(home / "config", "Tavik", std::filesystem::path("/usr/bin/tavik"));
  ASSERT_TRUE(a.enable());
  auto entry = *a.entry_path();
  std::string base = read(entry);
  // The generated entry ends with the enabled switch; a later line wins.
  for (const auto& c : cases) {
    std::ofstream(entry, std::ios::trunc) << base << c.tail;
    EXPECT_EQ(a.is_enabled().value(), c.enabled) << c.tail;
  }
}

TEST(Autostart, TheExecLineStartsExactlyTheProgram) {
  const char* paths[] = {
      "/usr/bin/tavik",         "/home/a b/tavik",      "/tmp/say \"hi\"/tavik",  "/tmp/$HOME/tavik",
      "/tmp/back\\slash/tavik", "/tmp/100%/tavik",      "/tmp/%u/tavik",          "/tmp/`id`/tavik",
      "/tmp/it's/tavik",        "/tmp/tab\there/tavik", "/tmp/line\nbreak/tavik", "/tmp/semi;colon&/tavik",
  };
  for (const char* path : paths) {
    EXPECT_EQ(parse_exec(autostart_entry("Tavik", path)), std::vector<std::string>{path}) << path;
  }
  EXPECT_EQ(desktop_exec_value("/a\\b"), "\"/a\\\\\\\\b\"") << "a backslash is written four times";
}

TEST(Autostart, FailuresCarryTheSystemsText) {
  test::TempDir home;
  std::ofstream(home / "config") << "a file where the folder should be";
  XdgAutostart a(home / "config", "Tavik", std::filesystem::path("/usr/bin/tavik"));
  auto enabled = a.enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "Not a directory (os error 20)");
  auto query = a.is_enabled();
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error(), "Not a directory (os error 20)");

  XdgAutostart nowhere(std::nullopt, "Tavik", std::filesystem::path("/usr/bin/tavik"));
  EXPECT_FALSE(nowhere.enable());
  EXPECT_FALSE(nowhere.is_enabled());
}

// The Exec line's one argument, or why enabling failed.
std::string exec_written(XdgAutostart& a) {
  auto enabled = a.enable();
  if (!enabled) return "failed: " + enabled.error();
  auto argv = parse_exec(read(*a.entry_path()));
  return argv.size() == 1 ? argv[0] : "not one argument";
}

// The link of a running copy of sleep, installed at `file`.
struct RunningProgram {
  explicit RunningProgram(const std::filesystem::path& file)
      : process({file.string(), "600"}), link("/proc/" + std::to_string(process.pid()) + "/exe") {}
  test::ChildProcess process;
  std::filesystem::path link;
};

void install(const std::filesystem::path& file) {
  // Written beside it and moved over it, as package managers upgrade.
  auto fresh = file.parent_path() / ".upgrade";
  std::filesystem::copy_file("/bin/sleep", fresh, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(fresh, file);
}

// The link of an upgraded program names its old file, deleted; the entry
// must start the program now installed at that path.
TEST(Autostart, TheEntryStartsTheProgramAsItIsInstalledWhenEnabled) {
  test::TempDir home;
  auto dir = home / "opt" / "Tavik App";
  std::filesystem::create_directories(dir);
  struct Row {
    const char* what;
    std::string name;
    std::function<void(const std::filesystem::path&)> after_start;
    std::string written;  // "" for the installed path
  };
  const Row rows[] = {
      {"untouched", "tavik", [](const auto&) {}, ""},
      {"upgraded in place", "tavik", [](const auto& f) { install(f); }, ""},
      {"upgraded twice", "tavik",
       [](const auto& f) {
         install(f);
         install(f);
       },
       ""},
      {"a name that ends like a deleted file", "tavik (deleted)", [](const auto&) {}, ""},
      {"removed", "tavik", [](const auto& f) { std::filesystem::remove(f); },
       "failed: the program's file " + (dir / "tavik").string() + " was removed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto file = dir / r.name;
    install(file);
    RunningProgram running(file);
    // Running once the link names the copy rather than the test's own file.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::read_symlink(running.link).filename() != r.name &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.after_start(file);
    XdgAutostart a(home / "config", "Tavik", [link = running.link] { return installed_program(link); });
    EXPECT_EQ(exec_written(a), r.written.empty() ? file.string() : r.written);
    running.process.stop();
    std::filesystem::remove(file);
  }
}

}  // namespace
}  // namespace tavik::platform
