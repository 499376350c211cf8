#include "platform/linux/gio_link_opener.h"

#include <gio/gio.h>

#include "platform/linux/own_environment.h"
#include "platform/linux/owners.h"

namespace tavik::platform {

Result<void, std::string> GioLinkOpener::open(std::string_view url) {
  if (!is_web_address(url)) return Err(std::string("only http and https addresses are opened"));
  std::string address(url);
  // The browser gets the user's environment, not what Tavik set for its own
  // web processes (a WebKitGTK browser would otherwise paint on the CPU for
  // its whole session).
  GObjectRef<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& name : own_process_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  GError* raw_error = nullptr;
  bool launched = g_app_info_launch_default_for_uri(address.c_str(), context.get(), &raw_error);
  GErrorOwned error(raw_error);
  if (!launched) return Err(std::string(error ? error->message : "no browser could be started"));
  return {};
}

}  // namespace tavik::platform
