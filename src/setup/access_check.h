#pragma once
// What the front end is told about keyboard, typing and microphone access.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace tavik {

enum class MicrophoneAccess { Granted, Denied, Undetermined, Restricted };

struct Permissions {
  bool supported = true;
  uint64_t keyboards = 0;
  bool can_type = true;
  bool ready = false;
  std::optional<std::string> setup_command;
  bool can_run_setup = false;
  std::optional<bool> accessibility;
  std::optional<bool> input_monitoring;
  MicrophoneAccess microphone = MicrophoneAccess::Granted;
  bool operator==(const Permissions&) const = default;
};

std::string_view microphone_access_name(MicrophoneAccess access);
JsonValue permissions_to_json(const Permissions& permissions);

// What the platform really gives for the push-to-talk key and for typing.
struct InputAccess {
  uint64_t keyboards = 0;  // keyboards the running keyboard hook reads
  bool can_type = false;   // the key sender could be opened
};

// On Windows reading the key and typing need no extra rights: there the
// check follows from the key id alone and `input` plays no part. Elsewhere a
// valid key is readable only from the keyboards the hook reads, and typing
// is allowed only when the key sender can send.
#ifdef _WIN32
inline constexpr bool kAccessFromKeyIdAlone = true;
#else
inline constexpr bool kAccessFromKeyIdAlone = false;
#endif

// With a setup script the manual command and whether pkexec can run it are added.
Permissions readiness_probe(std::string_view hotkey_id, const std::optional<std::filesystem::path>& setup_script,
                            const InputAccess& input);

// The text bare when it is made only of [A-Za-z0-9/._-], else in single quotes.
std::string shell_quote(std::string_view text);

// How a PATH value lists its directories: separated by ":" on Unix; by ";" on
// Windows, where a part in double quotes may hold ";" and the quotes go.
enum class SearchPathRules { Unix, Windows };
#ifdef _WIN32
inline constexpr SearchPathRules kSystemSearchPath = SearchPathRules::Windows;
#else
inline constexpr SearchPathRules kSystemSearchPath = SearchPathRules::Unix;
#endif
std::vector<std::string> search_path_dirs(std::string_view value, SearchPathRules rules);

// "/usr/bin/pkexec", else the first file named pkexec on PATH.
std::optional<std::filesystem::path> find_pkexec();
// The search behind find_pkexec, over a given PATH value.
std::optional<std::filesystem::path> find_pkexec_in(const char* path_variable);

}  // namespace tavik
