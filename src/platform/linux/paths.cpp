#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/io_error.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_or_nothing(const char* value) {
  if (!value || !*value) return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Why the folder is not this user's private folder, or nothing when it is.
// The folder itself is looked at, not what a link there would lead to.
std::optional<std::string> not_private(const fs::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fmt::format("{}: {}", dir.string(), IoError::os(errno).describe());
  if (!S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder", dir.string());
  if (st.st_uid != ::geteuid()) return fmt::format("{} belongs to another user", dir.string());
  if ((st.st_mode & 0077) != 0) return fmt::format("{} is open to other users", dir.string());
  return std::nullopt;
}

// The home folder of the account itself, when $HOME is not set.
std::optional<fs::path> account_home() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? absolute_or_nothing(pw->pw_dir) : std::nullopt;
}

}  // namespace

std::optional<fs::path> config_home(const char* xdg_config_home, const char* home) {
  if (auto p = absolute_or_nothing(xdg_config_home)) return p;
  if (auto p = absolute_or_nothing(home)) return *p / ".config";
  return std::nullopt;
}

std::optional<fs::path> cache_home(const char* xdg_cache_home, const char* home) {
  if (auto p = absolute_or_nothing(xdg_cache_home)) return p;
  if (auto p = absolute_or_nothing(home)) return *p / ".cache";
  return std::nullopt;
}

Result<fs::path, std::string> config_dir(std::string_view identifier) {
  auto base = config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!base) return Err(std::string("no home directory found"));
  return *base / std::string(identifier);
}

Result<fs::path, std::string> private_runtime_dir(std::string_view identifier, const char* xdg_runtime_dir,
                                                  const char* xdg_cache_home, const char* home) {
  if (auto runtime = absolute_or_nothing(xdg_runtime_dir)) {
    auto why = not_private(*runtime);
    if (!why) return *runtime;
    // Said once: every user of the folder asks for it.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) log::warn(kPathsLog, "not using $XDG_RUNTIME_DIR: {}", *why);
  }
  auto cache = cache_home(xdg_cache_home, home);
  if (!cache) {
    auto own = account_home();
    if (!own)
      return Err(std::string("no folder for runtime files: neither $XDG_CACHE_HOME nor a home folder is known"));
    cache = *own / ".cache";
  }
  fs::path dir = *cache / std::string(identifier) / "runtime";
  if (auto made = create_private_dirs(dir); !made) {
    return Err(fmt::format("cannot make the runtime folder {}: {}", dir.string(), made.error().describe()));
  }
  struct stat st;
  // A folder of ours that an old umask left open is closed again; one that
  // is another user's is not ours to change.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
  if (auto why = not_private(dir)) return Err(fmt::format("the runtime folder is not private: {}", *why));
  return dir;
}

Result<fs::path, std::string> private_runtime_dir(std::string_view identifier) {
  return private_runtime_dir(identifier, std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                             std::getenv("HOME"));
}

}  // namespace tavik::platform
