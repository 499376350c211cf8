#pragma once
// Per-user locations.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik::platform {

// The per-user configuration directory of the application with this identifier.
Result<std::filesystem::path, std::string> config_dir(std::string_view identifier);

// The rule behind config_dir: $XDG_CONFIG_HOME when set and absolute, else
// $HOME/.config; nothing when neither gives an absolute path.
std::optional<std::filesystem::path> config_home(const char* xdg_config_home, const char* home);

// The same rule for the cache folder: $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home(const char* xdg_cache_home, const char* home);

// The one private runtime folder of this user, for what lives only while the
// program runs (the single-instance socket and lock, the tray's icon file,
// the record of borrowed keycodes): $XDG_RUNTIME_DIR when it is a folder that
// this user owns and nobody else may enter; otherwise (unset, or kept from
// another user by su) "<cache folder>/<identifier>/runtime", made private to
// the user and checked the same way. The error text names the path.
Result<std::filesystem::path, std::string> private_runtime_dir(std::string_view identifier);

// The rule behind private_runtime_dir, on given variables.
Result<std::filesystem::path, std::string> private_runtime_dir(std::string_view identifier, const char* xdg_runtime_dir,
                                                               const char* xdg_cache_home, const char* home);

}  // namespace tavik::platform
