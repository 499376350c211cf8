#include "settings/settings.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/fatal.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "settings/record_json.h"

namespace tavik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavik_lib::settings";
// The session file is the program's concern.
constexpr std::string_view kSessionLog = "tavik_lib";

// Two saves of one file would share its ".json.tmp"; one lock per target
// keeps a half-written temporary file from being moved over it.
std::mutex& target_lock(const fs::path& target) {
  static std::mutex registry_mu;
  static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::lock_guard lock(registry_mu);
  auto& slot = (*locks)[target.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

template <class Record>
struct Codec;
template <>
struct Codec<Settings> {
  static std::string write(const Settings& s) { return settings_to_json(s); }
  static Result<Settings, std::string> read(std::string_view t) { return settings_from_json(t); }
};
template <>
struct Codec<Session> {
  static std::string write(const Session& s) { return session_to_json(s); }
  static Result<Session, std::string> read(std::string_view t) { return session_from_json(t); }
};

}  // namespace

Settings Settings::defaults() { return Settings{std::string(kDefaultBackendUrl), "KEY_RIGHTCTRL", "", false, false}; }

Result<void, IoError> Settings::save(const fs::path& dir) const { return save_json_file(dir, kSettingsFile, *this); }

namespace {

// Moves a record file that is there but cannot be used out of the way of the
// next save, which would otherwise replace it with the defaults. The move
// stays in the file's own folder: when it fails there, so would that save.
void set_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;  // no content of the user's to keep
  fs::path real = platform::file_to_replace(path);
  fs::path bad = real;
  bad += ".bad";
  fs::rename(real, bad, ec);
  if (ec) {
    log::warn(kLog, "could not move the unreadable {} aside to {}: {}", real.string(), bad.string(),
              IoError::os(ec.value()).describe());
  } else {
    log::warn(kLog, "moved the unreadable {} aside to {}", real.string(), bad.string());
  }
}

}  // namespace

template <class Record>
std::optional<Record> load_json_file(const fs::path& dir, std::string_view file_name, Unusable unusable) {
  fs::path path = dir / std::string(file_name);
  auto text = platform::read_file(path);
  if (!text && text.error().not_found()) return std::nullopt;
  if (!text || !is_valid_utf8(*text)) {
    if (unusable == Unusable::SetAside) set_aside(path);
    return std::nullopt;
  }
  auto record = Codec<Record>::read(*text);
  if (!record) {
    log::warn(kLog, "ignoring unreadable {}: {}", path.string(), record.error());
    if (unusable == Unusable::SetAside) set_aside(path);
    return std::nullopt;
  }
  return std::move(record).value();
}

template <class Record>
Result<void, IoError> save_json_file(const fs::path& dir, std::string_view file_name, const Record& record) {
  fs::path target = dir / std::string(file_name);
  fs::path parent = target.parent_path();
  if (parent.empty()) stop_program("config file has a parent dir");
  std::lock_guard lock(target_lock(target));
  if (auto made = platform::create_private_dirs(parent); !made) return made;
  // A linked file (a dotfile manager's) is written where the link leads.
  fs::path real = platform::file_to_replace(target);
  fs::path tmp = real;
  tmp.replace_extension("json.tmp");
  auto replaced = platform::replace_file_atomically(real, tmp, Codec<Record>::write(record));
  if (!replaced) return Err(std::move(replaced).error());
  if (replaced->not_durable) {
    log::warn(kLog, "saved {}, but a power loss may still undo it: {}", real.string(),
              replaced->not_durable->describe());
  }
  return {};
}

template std::optional<Settings> load_json_file<Settings>(const fs::path&, std::string_view, Unusable);
template std::optional<Session> load_json_file<Session>(const fs::path&, std::string_view, Unusable);
template Result<void, IoError> save_json_file<Settings>(const fs::path&, std::string_view, const Settings&);
template Result<void, IoError> save_json_file<Session>(const fs::path&, std::string_view, const Session&);

namespace {

void remove_session_file(const fs::path& path) {
  auto removed = platform::remove_file(path);
  if (!removed && !removed.error().not_found()) {
    log::warn(kSessionLog, "could not delete the session file: {}", removed.error().describe());
  }
}

}  // namespace

void forget_session(const fs::path& config_dir, Guarded<std::optional<Session>>& session) {
  session.set(std::nullopt);
  remove_session_file(config_dir / std::string(kSessionFile));
}

RejectedSession forget_rejected_session(const fs::path& config_dir, Guarded<std::optional<Session>>& session,
                                        std::string_view token) {
  RejectedSession outcome = RejectedSession::SignedOut;
  {
    auto current = session.lock();
    if (current->has_value()) {
      if ((*current)->token != token) return RejectedSession::Replaced;
      current->reset();
      outcome = RejectedSession::Forgotten;
    }
  }
  // A sign-in writes its file before it stores the session in memory; under
  // the file's save lock, a file that already holds another session stays.
  fs::path path = config_dir / std::string(kSessionFile);
  std::lock_guard lock(target_lock(path));
  if (auto text = platform::read_file(path)) {
    auto saved = session_from_json(*text);
    if (saved && saved->token != token) return outcome;
  }
  remove_session_file(path);
  return outcome;
}

}  // namespace tavik
