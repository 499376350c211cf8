#include "setup/access_check.h"

#include <sys/stat.h>

#include <cstdlib>

#include "engine/hotkey_ids.h"

namespace tavik {

namespace {

bool is_file(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

JsonValue optional_bool(const std::optional<bool>& b) { return b ? JsonValue::boolean(*b) : JsonValue::null(); }

}  // namespace

std::string_view microphone_access_name(MicrophoneAccess access) {
  switch (access) {
    case MicrophoneAccess::Granted: return "granted";
    case MicrophoneAccess::Denied: return "denied";
    case MicrophoneAccess::Undetermined: return "undetermined";
    case MicrophoneAccess::Restricted: return "restricted";
  }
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

Permissions readiness_probe(std::string_view hotkey_id, const std::optional<std::filesystem::path>& setup_script) {
  Permissions p;
  bool valid = parse_hotkey(hotkey_id).ok();
  if (setup_script) {
    if (!std::getenv("APPIMAGE")) p.setup_command = "sudo bash " + shell_quote(setup_script->string());
    p.can_run_setup = find_pkexec().has_value();
  }
  p.keyboards = valid ? 1 : 0;
  p.ready = valid;
  return p;
}

std::string shell_quote(std::string_view text) {
  bool bare = true;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-';
    if (!ok) {
      bare = false;
      break;
    }
  }
  if (bare) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::optional<std::filesystem::path> find_pkexec_in(const char* path_variable) {
  if (!path_variable) return std::nullopt;
  std::string_view rest(path_variable);
  for (;;) {
    size_t colon = rest.find(':');
    std::filesystem::path candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / "pkexec";
    if (is_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> find_pkexec() {
  const std::filesystem::path system_pkexec = "/usr/bin/pkexec";
  if (is_file(system_pkexec)) return system_pkexec;
  return find_pkexec_in(std::getenv("PATH"));
}

}  // namespace tavik
