#include "platform/linux/xdg_autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/io_error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

// The escapes of a desktop entry's string values.
std::string escape_string_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool autostart_entry_active(std::string_view entry) {
  bool in_main_group = false;
  bool hidden = false;
  bool enabled = true;
  while (!entry.empty()) {
    size_t end = entry.find('\n');
    std::string_view line = trim_blanks(entry.substr(0, end));
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    std::string_view key = trim_blanks(line.substr(0, eq));
    std::string_view value = trim_blanks(line.substr(eq + 1));
    // A key given twice counts with its last value, as desktops read it.
    if (key == "Hidden") hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") enabled = value != "false";
  }
  return !hidden && enabled;
}

namespace {

constexpr const char* kNoConfigHome = "no configuration directory found for the autostart entry";

}  // namespace

std::string desktop_exec_value(const fs::path& program) {
  // The argument is quoted as a whole; inside the quotes '"', '`', '$' and
  // '\' take a backslash, and '%' is doubled so that it is no field code.
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes apply on top, so a backslash is written four times.
  return escape_string_value(quoted);
}

std::string autostart_entry(std::string_view name, const fs::path& program) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + escape_string_value(name) + "\n";
  out += "Exec=" + desktop_exec_value(program) + "\n";
  out += "Terminal=false\nStartupNotify=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

Result<fs::path, std::string> installed_program(const fs::path& exe_link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(exe_link, ec);
  if (ec) return Err(fmt::format("the path of the running program is unknown: {}", IoError::os(ec.value()).describe()));
  // The link's own file is the running one; a file at the named path is
  // that same file unless the program was replaced or removed meanwhile.
  struct stat running, named;
  if (::stat(exe_link.c_str(), &running) == 0 && ::stat(target.c_str(), &named) == 0 &&
      running.st_dev == named.st_dev && running.st_ino == named.st_ino) {
    return target;
  }
  static constexpr std::string_view kDeleted = " (deleted)";
  std::string text = target.string();
  if (text.ends_with(kDeleted)) {
    fs::path installed = text.substr(0, text.size() - kDeleted.size());
    if (fs::is_regular_file(installed, ec)) return installed;
    return Err(fmt::format("the program's file {} was removed", installed.string()));
  }
  if (fs::is_regular_file(target, ec)) return target;
  return Err(fmt::format("the program's file {} was removed", text));
}

XdgAutostart::XdgAutostart(std::optional<fs::path> config_home, std::string name, ProgramLocator program)
    : config_home_(std::move(config_home)), name_(std::move(name)), program_(std::move(program)) {}

XdgAutostart::XdgAutostart(std::optional<fs::path> config_home, std::string name, fs::path program)
    : XdgAutostart(std::move(config_home), std::move(name),
                   [program = std::move(program)]() -> Result<fs::path, std::string> { return program; }) {}

std::optional<fs::path> XdgAutostart::entry_path() const {
  if (!config_home_) return std::nullopt;
  return *config_home_ / "autostart" / (name_ + ".desktop");
}

Result<void, std::string> XdgAutostart::enable() {
  auto entry = entry_path();
  if (!entry) return Err(std::string(kNoConfigHome));
  // Asked now, not at start: the program may have been upgraded since.
  auto program = program_();
  if (!program) return Err(std::move(program).error());
  if (auto made = create_private_dirs(entry->parent_path()); !made) return Err(made.error().describe());
  fs::path tmp = *entry;
  tmp += ".tmp";
  auto written = replace_file_atomically(*entry, tmp, autostart_entry(name_, *program));
  if (!written) return Err(written.error().describe());
  return {};
}

Result<void, std::string> XdgAutostart::disable() {
  auto entry = entry_path();
  if (!entry) return Err(std::string(kNoConfigHome));
  if (auto removed = remove_file(*entry); !removed && !removed.error().not_found()) {
    return Err(removed.error().describe());
  }
  return {};
}

Result<bool, std::string> XdgAutostart::is_enabled() {
  auto entry = entry_path();
  if (!entry) return Err(std::string(kNoConfigHome));
  struct stat st;
  if (::stat(entry->c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return Err(IoError::os(errno).describe());
  }
  if (!S_ISREG(st.st_mode)) return false;
  // The desktop's own switch leaves the file in place and turns it off inside.
  auto text = read_file(*entry);
  if (!text) return Err(text.error().describe());
  return autostart_entry_active(*text);
}

}  // namespace tavik::platform
