#include "platform/linux/gio_link_opener.h"

#include <gio/gio.h>

namespace tavik::platform {

Result<void, std::string> GioLinkOpener::open(std::string_view url) {
  if (!is_web_address(url)) return Err(std::string("only http and https addresses are opened"));
  std::string address(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no browser could be started";
    if (error) g_error_free(error);
    return Err(std::move(text));
  }
  return {};
}

std::unique_ptr<LinkOpener> create_link_opener() { return std::make_unique<GioLinkOpener>(); }

}  // namespace tavik::platform
