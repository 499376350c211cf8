#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/io_error.h"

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

Result<std::filesystem::path, std::string> runtime_dir() {
  namespace fs = std::filesystem;
  auto os_text = [](int code) { return IoError::os(code).describe(); };
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && fs::path(x).is_absolute()) return fs::path(x);
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec) / fmt::format("tavik-runtime-{}", ::geteuid());
  if (ec) dir = fs::path("/tmp") / fmt::format("tavik-runtime-{}", ::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err(os_text(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return Err(os_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
    return Err(fmt::format("{} is not a private folder of this user", dir.string()));
  }
  return dir;
}

}  // namespace tavik::platform
