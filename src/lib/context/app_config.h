#pragma once
// The program's built-in configuration: identity, build and bundle settings,
// the content security policy of its pages, and the sections it leaves empty
// (windows and the tray are made at run time; plugins run with defaults).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// The pages' policy. connect-src names the origin of our page bridge; there
// is no script-src: scripts fall under default-src, and the served page adds
// its script hashes.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

struct AppConfig {
  // identity
  std::string product_name;
  std::string version;
  std::string identifier;
  // build
  std::string frontend_dist;  // relative to the configuration
  std::string dev_url;        // development builds only; the windows load the embedded page
  // bundle
  std::vector<std::string> bundle_icons;
  // app
  std::vector<std::string> windows;      // none
  std::optional<std::string> tray_icon;  // none
  // app.security
  std::string csp;
  std::optional<std::string> dev_csp;    // none
  bool csp_modification_allowed = true;  // the served page gets its hash sources
  bool freeze_prototype = false;
  // plugins
  std::map<std::string, std::string> plugins;  // none
};

AppConfig builtin_app_config();

}  // namespace tavik
