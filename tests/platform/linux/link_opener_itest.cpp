#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/linux/gio_link_opener.h"
#include "platform/linux/own_environment.h"
#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

TEST(LinkOpener, RefusesAnythingButWebAddresses) {
  GioLinkOpener opener;
  for (const char* url : {"mailto:a@example.com", "file:///etc/passwd", "javascript:alert(1)", "tavik://localhost/",
                          "ftp://example.com/", "httpx://example.com/", "", "example.com"}) {
    auto out = opener.open(url);
    ASSERT_FALSE(out) << url;
    EXPECT_EQ(out.error(), "only http and https addresses are opened");
  }
  EXPECT_TRUE(is_web_address("HTTPS://example.com/"));
  EXPECT_TRUE(is_web_address("http://127.0.0.1:8000/signup"));
}

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// A fake browser registered as the desktop's default handler of web
// addresses in a private XDG folder; it writes each address it is given with
// the value of the CPU-painting variable in its environment, a line each.
// One for the whole process: GLib reads the XDG folders once.
class FakeBrowser {
 public:
  static FakeBrowser& get() {
    static auto* browser = new FakeBrowser;
    return *browser;
  }

  // The variable's value in the browser that was given the address: it
  // starts on its own, so this waits for it (hang guard only).
  std::optional<std::string> opened(const std::string& address) {
    for (int i = 0; i < 3000; ++i) {
      std::ifstream in(out_);
      for (std::string got; std::getline(in, got);) {
        if (got.starts_with(address + " ")) return got.substr(address.size() + 1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  FakeBrowser() {
    auto apps = home_ / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(home_ / "config");
    auto handler = home_ / "browser.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"${" << kCpuPainting << "-unset}\" >> '"
                           << out_.string() << "'\n";
    std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
    std::ofstream(apps / "test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
           "x-scheme-handler/https=test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home_ / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home_ / "none").c_str(), 1);
  }

  test::TempDir home_;
  std::filesystem::path out_ = home_ / "opened.txt";
};

TEST(LinkOpener, OpensWebAddressesWithTheDesktopsDefaultBrowser) {
  FakeBrowser& browser = FakeBrowser::get();
  GioLinkOpener opener;
  ASSERT_TRUE(opener.open("https://example.com/signup?from=tavik"));
  EXPECT_TRUE(browser.opened("https://example.com/signup?from=tavik"));
}

// What Tavik sets for its own web processes (CPU painting) reaches no browser
// it opens, while Tavik keeps it for the web processes it starts later; a
// value the user set is theirs and reaches the browser as it is.
TEST(LinkOpener, TheBrowserGetsNoVariableSetForTavikOwnWebProcesses) {
  FakeBrowser& browser = FakeBrowser::get();
  GioLinkOpener opener;
  struct Case {
    const char* what;
    const char* users;  // the user's value, or nullptr
    const char* kept;   // what this process then holds
    const char* browser_gets;
  };
  // The user's value first: once Tavik set the variable, it is Tavik's.
  const Case cases[] = {
      {"set by the user", "0", "0", "0"},
      {"not set by the user", nullptr, "1", "unset"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.users) {
      setenv(kCpuPainting, c.users, 1);
    } else {
      unsetenv(kCpuPainting);
    }
    set_for_own_processes(kCpuPainting, "1");
    ASSERT_NE(getenv(kCpuPainting), nullptr);
    EXPECT_STREQ(getenv(kCpuPainting), c.kept);
    const std::string address = "https://example.com/signup?case=" + std::to_string(n++);
    ASSERT_TRUE(opener.open(address));
    EXPECT_EQ(browser.opened(address), c.browser_gets);
    std::vector<std::string> env = environment_for_programs();
    bool handed_on = std::any_of(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.starts_with(std::string(kCpuPainting) + "="); });
    EXPECT_EQ(handed_on, c.users != nullptr) << "the environment of other programs Tavik starts";
  }
}

}  // namespace
}  // namespace tavik::platform
