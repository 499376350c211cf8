#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/gio_link_opener.h"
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

TEST(LinkOpener, OpensWebAddressesWithTheDesktopsDefaultBrowser) {
  test::TempDir home;
  auto apps = home / "data" / "applications";
  std::filesystem::create_directories(apps);
  std::filesystem::create_directories(home / "config");
  auto out = home / "opened.txt";
  auto handler = home / "browser.sh";
  std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << out.string() << "'\n";
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  std::ofstream(apps / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
         "x-scheme-handler/https=test-browser.desktop\n";
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);

  GioLinkOpener opener;
  ASSERT_TRUE(opener.open("https://example.com/signup?from=tavik"));
  // The browser starts on its own; wait for it (hang guard only).
  std::string got;
  for (int i = 0; i < 2000 && got.empty(); ++i) {
    std::ifstream in(out);
    std::getline(in, got);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "https://example.com/signup?from=tavik");
}

}  // namespace
}  // namespace tavik::platform
