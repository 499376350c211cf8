#include "settings/settings.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/fatal.h"
#include "core/identity.h"
#include "core/json_reader.h"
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

// Files that another program held while a load tried them: what this process
// has in memory is not what they hold, so no save replaces them until a load
// has read them.
class KeptFiles {
 public:
  void keep(const fs::path& file) {
    std::lock_guard lock(mu_);
    files_.insert(file.string());
  }
  void release(const fs::path& file) {
    std::lock_guard lock(mu_);
    files_.erase(file.string());
  }
  bool kept(const fs::path& file) {
    std::lock_guard lock(mu_);
    return files_.contains(file.string());
  }

 private:
  std::mutex mu_;
  std::set<std::string> files_;
};

KeptFiles& kept_files() {
  static auto* kept = new KeptFiles;
  return *kept;
}

// Scanners and sync tools hold a file for a moment; a start waits that long.
constexpr auto kHeldWait = std::chrono::seconds(2);
constexpr auto kHeldPause = std::chrono::milliseconds(50);

template <class Record>
struct Codec;
template <>
struct Codec<Settings> {
  static std::vector<std::string> none_known(std::string_view t) { return settings_members_none_known(t); }
  static std::string write(const Settings& s) { return settings_to_json(s); }
  static Result<Settings, std::string> read(std::string_view t, NoKnownMember n) { return settings_from_json(t, n); }
};
template <>
struct Codec<Session> {
  // Both members are required: an object with neither does not parse.
  static std::vector<std::string> none_known(std::string_view) { return {}; }
  static std::string write(const Session& s) { return session_to_json(s); }
  static Result<Session, std::string> read(std::string_view t, NoKnownMember n) { return session_from_json(t, n); }
};

}  // namespace

Settings Settings::defaults() { return Settings{std::string(kDefaultBackendUrl), "KEY_RIGHTCTRL", "", false, false}; }

Result<void, IoError> Settings::save(const fs::path& dir) const { return save_json_file(dir, kSettingsFile, *this); }

namespace {

// Moves a record file that is there but cannot be used out of the way of the
// next save, which would otherwise replace it with the defaults. A link is
// moved itself: what it leads to may be any file at all (another program's
// JSON, /etc/passwd for a program run as root) and is never renamed or
// rewritten. The move stays in the file's own folder: when it fails there, so
// would that save.
Result<void, IoError> set_aside(const fs::path& path, bool link) {
  fs::path bad = path;
  bad += ".bad";
  auto moved = platform::rename_file(path, bad);
  if (!moved) {
    log::warn(kLog, "could not move the unreadable {} aside to {}: {}", path.string(), bad.string(),
              moved.error().describe());
  } else if (link) {
    log::warn(kLog, "moved the link {} aside to {}; what it leads to was left as it is", path.string(), bad.string());
  } else {
    log::warn(kLog, "moved the unreadable {} aside to {}", path.string(), bad.string());
  }
  return moved;
}

// What a sign-out leaves where a link to the session file leads: an object
// with no member. It is Tavik's own file (the next sign-in is written there)
// and means nobody is signed in.
constexpr std::string_view kSignedOutText = "{}\n";
bool is_signed_out(std::string_view text) {
  auto doc = parse_json(text);
  return doc && doc->is_object() && doc->members().empty();
}

// Reads a file, and again for a short while as long as another program holds it.
Result<std::string, IoError> read_once_free(const fs::path& path) {
  auto deadline = std::chrono::steady_clock::now() + kHeldWait;
  for (;;) {
    auto text = platform::read_file(path);
    if (text || !text.error().in_use || std::chrono::steady_clock::now() >= deadline) return text;
    std::this_thread::sleep_for(kHeldPause);
  }
}

// The record a file holds; nothing when it holds none (silently when it
// cannot be read or is not UTF-8, with a warning when it does not parse).
// What a link leads to may be any program's JSON: it is ours only with one
// of the record's members.
template <class Record>
std::optional<Record> read_record(const fs::path& path, const Result<std::string, IoError>& text, bool link) {
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto record = Codec<Record>::read(*text, link ? NoKnownMember::Fault : NoKnownMember::Record);
  if (!record) {
    log::warn(kLog, "ignoring unreadable {}: {}", path.string(), record.error());
    return std::nullopt;
  }
  // Unknown members are skipped and the next save replaces them; a file of
  // which nothing was taken is said so, since its values are then lost.
  if (auto skipped = Codec<Record>::none_known(*text); !skipped.empty()) {
    log::warn(kLog, "{} has no member that Tavik knows; skipped {}, and the next save replaces them", path.string(),
              fmt::format("{}", fmt::join(skipped, ", ")));
  }
  return std::move(record).value();
}

// Whether a file holds this kind of record, read as a load reads it; the
// error when another program holds it, which says nothing of what it is.
template <class Record>
Result<bool, IoError> holds_record(const fs::path& file) {
  auto text = read_once_free(file);
  if (!text && text.error().in_use) return Err(std::move(text).error());
  if (!text || !is_valid_utf8(*text)) return false;
  if constexpr (std::is_same_v<Record, Session>) {
    if (is_signed_out(*text)) return true;
  }
  return Codec<Record>::read(*text, NoKnownMember::Fault).ok();
}

}  // namespace

template <class Record>
std::optional<Record> load_json_file(const fs::path& dir, std::string_view file_name, Unusable unusable) {
  fs::path path = dir / std::string(file_name);
  bool link = platform::is_symbolic_link(path);
  auto text = read_once_free(path);
  if (!text && text.error().in_use) {
    // Neither unusable nor the user's record in memory: it stays as it is.
    log::warn(kLog, "{} is in use by another program and was left as it is: {}", path.string(),
              text.error().describe());
    if (unusable == Unusable::SetAside) kept_files().keep(path);
    return std::nullopt;
  }
  kept_files().release(path);
  // A link that leads nowhere is there all the same: it is the user's.
  if (!text && text.error().not_found() && !link) return std::nullopt;
  if constexpr (std::is_same_v<Record, Session>) {
    // Tavik's own file, where nobody is signed in.
    if (text && is_signed_out(*text)) return std::nullopt;
  }
  if (auto record = read_record<Record>(path, text, link)) return record;
  if (unusable == Unusable::Leave) return std::nullopt;
  // A FIFO or a folder holds nothing of the user's to keep.
  std::error_code ec;
  if (link || (unusable == Unusable::SetAside && fs::is_regular_file(path, ec))) (void)set_aside(path, link);
  return std::nullopt;
}

template <class Record>
Result<void, IoError> save_json_file(const fs::path& dir, std::string_view file_name, const Record& record) {
  fs::path target = dir / std::string(file_name);
  fs::path parent = target.parent_path();
  if (parent.empty()) stop_program("config file has a parent dir");
  std::lock_guard lock(target_lock(target));
  if (kept_files().kept(target)) {
    return Err(IoError::text(fmt::format("{} was in use by another program when Tavik read it and is kept as it is "
                                         "until Tavik can read it again",
                                         target.string())));
  }
  if (auto made = platform::create_private_dirs(parent); !made) return made;
  fs::path real = target;
  if (platform::is_symbolic_link(target)) {
    // A linked file (a dotfile manager's) is written where the link leads,
    // but only while it is one of ours: anything else behind the link is
    // kept, and the link moved aside.
    fs::path linked = platform::file_to_replace(target);
    Result<bool, IoError> ours = false;
    if (linked != target) ours = holds_record<Record>(linked);
    if (!ours) return Err(std::move(ours).error());
    if (*ours) {
      real = linked;
    } else if (auto aside = set_aside(target, true); !aside) {
      return aside;
    }
  }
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

bool kept_as_it_is(const fs::path& dir, std::string_view file_name) {
  return kept_files().kept(dir / std::string(file_name));
}

std::optional<Settings> reread_kept_settings(const fs::path& dir) {
  fs::path path = dir / std::string(kSettingsFile);
  if (!kept_files().kept(path)) return std::nullopt;
  // Held still: no wait here, a command is waiting for this.
  if (auto text = platform::read_file(path); !text && text.error().in_use) return std::nullopt;
  auto settings = load_json_file<Settings>(dir, kSettingsFile, Unusable::SetAside);
  if (kept_files().kept(path)) return std::nullopt;  // held again meanwhile
  return settings.value_or(Settings::defaults());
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

// A session file that is a link (a dotfile manager's) was written where the
// link leads: that file is replaced by the signed-out record, so that no file
// holds the token while the link, the user's, stays and the next sign-in is
// written through it again. What a link leads to that holds no session of
// Tavik's is nothing Tavik wrote, and is left as it is with the link.
void clear_linked_session_file(const fs::path& path) {
  fs::path linked = platform::file_to_replace(path);
  if (linked == path) return;
  auto ours = holds_record<Session>(linked);
  if (!ours) {
    log::warn(kSessionLog, "could not clear the session file {}: {}", linked.string(), ours.error().describe());
    return;
  }
  if (!*ours) return;
  // The replace deletes a leftover temporary file beside the target first,
  // and moves its own over the target.
  fs::path tmp = linked;
  tmp.replace_extension("json.tmp");
  auto replaced = platform::replace_file_atomically(linked, tmp, kSignedOutText);
  if (!replaced) {
    log::warn(kSessionLog, "could not clear the session file {}: {}", linked.string(), replaced.error().describe());
    remove_session_file(tmp);
  }
}

// The session file and its siblings that may hold a token, under the file's
// save lock.
void remove_session_files(const fs::path& path) {
  if (platform::is_symbolic_link(path)) {
    clear_linked_session_file(path);
  } else {
    remove_session_file(path);
  }
  fs::path tmp = path;
  remove_session_file(tmp.replace_extension("json.tmp"));
  fs::path bad = path;
  bad += ".bad";
  if (!platform::is_symbolic_link(bad)) remove_session_file(bad);
}

}  // namespace

void forget_session(const fs::path& config_dir, Guarded<std::optional<Session>>& session) {
  session.set(std::nullopt);
  fs::path path = config_dir / std::string(kSessionFile);
  std::lock_guard lock(target_lock(path));
  remove_session_files(path);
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
  remove_session_files(path);
  return outcome;
}

}  // namespace tavik
