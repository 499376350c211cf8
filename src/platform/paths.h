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

// The private runtime folder of this user: the single-instance socket's and
// the record of borrowed keycodes'. $XDG_RUNTIME_DIR when set and absolute,
// else a folder of the user's own under the temporary directory (created
// 0700; refused when someone else made it or others may enter it).
Result<std::filesystem::path, std::string> runtime_dir();

// The rule behind config_dir: $XDG_CONFIG_HOME when set and absolute, else
// $HOME/.config; nothing when neither gives an absolute path.
std::optional<std::filesystem::path> config_home(const char* xdg_config_home, const char* home);

}  // namespace tavik::platform
