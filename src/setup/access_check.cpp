/*
 * Builds the permissions report sent to the front end. readiness_probe uses the hotkey id, an
 * optional setup script and the platform's input access to decide how many keyboards count and
 * whether typing works, and permissions_to_json serialises that result. Helpers quote a path for
 * the manual shell command, split a PATH value by the platform's rules, and look for pkexec, first
 * at /usr/bin and then along PATH.
 */
#include "setup/access_check.h"

#include <cstdlib>
#include <utility>

#include "engine/hotkey_ids.h"

namespace tavik {

namespace {

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);  // links followed
}

// An unknown answer is written as null, not false.
JsonValue optional_bool(const std::optional<bool>& b) { return b ? JsonValue::boolean(*b) : JsonValue::null(); }

}  // namespace

std::string_view microphone_access_name(MicrophoneAccess access) {
  switch (access) {
    case MicrophoneAccess::Granted: return "granted";
    case MicrophoneAccess::Denied: return "denied";
    case MicrophoneAccess::Undetermined: return "undetermined";
    case MicrophoneAccess::Restricted: return "restricted";
  }
  // This is reached only for a value outside the four enumerators, which is reported as "granted".
  return "granted";
}

JsonValue permissions_to_json(const Permissions& p) {
  JsonValue v = JsonValue::object();
  v.push("supported", JsonValue::boolean(p.supported));
  v.push("keyboards", JsonValue::number_lexeme(std::to_string(p.keyboards)));
  v.push("can_type", JsonValue::boolean(p.can_type));
  v.push("ready", JsonValue::boolean(p.ready));
  v.push("setup_command", p.setup_command ? JsonValue::string(*p.setup_command) : JsonValue::null());
  v.push("can_run_setup", JsonValue::boolean(p.can_run_setup));
  v.push("accessibility", optional_bool(p.accessibility));
  v.push("input_monitoring", optional_bool(p.input_monitoring));
  v.push("microphone", JsonValue::string(std::string(microphone_access_name(p.microphone))));
  return v;
}

Permissions readiness_probe(std::string_view hotkey_id, const std::optional<std::filesystem::path>& setup_script,
                            const InputAccess& input) {
  Permissions p;
  bool valid = parse_hotkey(hotkey_id).ok();
  if (setup_script) {
    // When APPIMAGE is set, no manual command is offered, but whether pkexec can run the script is
    // still reported.
    if (!std::getenv("APPIMAGE")) p.setup_command = "sudo bash " + shell_quote(setup_script->string());
    p.can_run_setup = find_pkexec().has_value();
  }
  if (kAccessFromKeyIdAlone) {
    // An invalid hotkey forces zero keyboards, and so ready is false whatever the input access
    // says.
    p.keyboards = valid ? 1 : 0;
    p.can_type = true;
  } else {
    p.keyboards = valid ? input.keyboards : 0;
    p.can_type = input.can_type;
  }
  p.ready = p.keyboards > 0;
  return p;
}

std::string shell_quote(std::string_view text) {
  bool bare = true;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-';
    // One character outside the allowed set makes the whole text quoted.
    if (!ok) {
      bare = false;
      break;
    }
  }
  if (bare) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // An embedded quote closes the quoting, adds an escaped quote and reopens it, so it's
      // becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::vector<std::string> search_path_dirs(std::string_view value, SearchPathRules rules) {
  std::vector<std::string> dirs;
  std::string dir;
  if (rules == SearchPathRules::Unix) {
    for (;;) {
      // An empty value gives one empty entry, and "a::b" gives "a", "", "b".
      size_t colon = value.find(':');
      dirs.emplace_back(value.substr(0, colon));
      if (colon == std::string_view::npos) return dirs;
      value.remove_prefix(colon + 1);
    }
  }
  bool quoted = false;
  for (char c : value) {
    // The quotes are dropped and only toggle the handling of ";", so "a;b";c gives a;b and c.
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      dirs.push_back(std::exchange(dir, {}));
    } else {
      dir += c;
    }
  }
  dirs.push_back(std::move(dir));
  return dirs;
}

std::optional<std::filesystem::path> find_pkexec_in(const char* path_variable) {
  if (!path_variable) return std::nullopt;
  for (const std::string& dir : search_path_dirs(path_variable, kSystemSearchPath)) {
    std::filesystem::path candidate = std::filesystem::path(dir) / "pkexec";
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_pkexec() {
  const std::filesystem::path system_pkexec = "/usr/bin/pkexec";
  if (is_file(system_pkexec)) return system_pkexec;
  return find_pkexec_in(std::getenv("PATH"));
}

}  // namespace tavik
