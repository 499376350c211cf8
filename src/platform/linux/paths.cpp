#include "platform/paths.h"

#include <cstdlib>

namespace tavik::platform {

std::optional<std::filesystem::path> config_home(const char* xdg_config_home, const char* home) {
  if (xdg_config_home && *xdg_config_home) {
    std::filesystem::path p(xdg_config_home);
    if (p.is_absolute()) return p;
  }
  if (home && *home) {
    std::filesystem::path p(home);
    if (p.is_absolute()) return p / ".config";
  }
  return std::nullopt;
}

Result<std::filesystem::path, std::string> config_dir(std::string_view identifier) {
  auto base = config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!base) return Err(std::string("no home directory found"));
  return *base / std::string(identifier);
}

}  // namespace tavik::platform
