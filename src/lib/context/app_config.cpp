/*
 * Fills the built-in configuration from the identity constants, the fixed content security policy,
 * the front-end build paths and the list of bundle icons; every other field keeps its default.
 */
#include "lib/context/app_config.h"

#include "core/identity.h"

namespace tavik {

AppConfig builtin_app_config() {
  AppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kAppVersion);
  c.identifier = std::string(kAppIdentifier);
  c.csp = kContentSecurityPolicy;
  c.frontend_dist = "../dist";
  c.dev_url = "http://localhost:1420";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  return c;
}

}  // namespace tavik
