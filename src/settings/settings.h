#pragma once
// The user's settings and the signed-in session, and their JSON files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/io_error.h"
#include "core/result.h"

namespace tavik {

struct Settings {
  std::string backend_url;
  std::string hotkey;
  std::string language;  // empty: the server detects the language
  bool onboarded = false;
  bool autostart_set = false;

  // A fresh record with the defaults.
  static Settings defaults();
  // save_json_file into "settings.json".
  Result<void, IoError> save(const std::filesystem::path& dir) const;

  bool operator==(const Settings&) const = default;
};

struct Session {
  std::string token;
  std::string email;
  bool operator==(const Session&) const = default;
};

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kSessionFile = "session.json";

// What load_json_file does with a file that is there but cannot be used.
enum class Unusable {
  Leave,
  // A symbolic link that leads to no usable record (to nothing, a folder,
  // another program's file) is moved beside itself as "<name>.bad"
  // (replacing an older one), with a warning naming it: the link itself,
  // never what it leads to. A plain file is left.
  SetAsideLinks,
  // Links as above, and a plain file too, so that no save replaces what the
  // user had. A file that another program held all the while it was tried is
  // left where it is, and no save of this process replaces it until a load
  // has read it.
  SetAside,
};

// Reads a record file; nothing when it is missing, unreadable (not a regular
// file, refused, too big) or not valid UTF-8 (silently) or does not parse as
// the record (with a warning). A file that another program holds is tried
// again for a short while; if it stays held, nothing, with a warning that it
// is in use.
template <class Record>
std::optional<Record> load_json_file(const std::filesystem::path& dir, std::string_view file_name,
                                     Unusable unusable = Unusable::Leave);

// Whether a load found the file held by another program (with
// Unusable::SetAside), so that no save replaces it.
bool kept_as_it_is(const std::filesystem::path& dir, std::string_view file_name);

// "settings.json" read again when a load kept it (another program held it):
// nothing while it is not kept, or still held; else what a start would have
// read (the file's record, or the defaults when it holds none, an unusable
// file set aside), and saves replace it again.
std::optional<Settings> reread_kept_settings(const std::filesystem::path& dir);

// The atomic write of a record file through its ".json.tmp" sibling. A file
// that is a link to a regular file holding this kind of record is written
// where the link leads, beside which the temporary file goes; a link to
// anything else is moved aside as "<name>.bad" first (the save fails when it
// cannot be), so that no other file is ever rewritten. A file kept by a load
// (above) is not replaced: the save fails. Writes of one target from several
// threads of this process are serialised.
template <class Record>
Result<void, IoError> save_json_file(const std::filesystem::path& dir, std::string_view file_name,
                                     const Record& record);

// Local sign-out: clears the session in memory, then deletes "session.json",
// with a leftover "session.json.tmp" and a "session.json.bad" that is a file
// (older versions moved unreadable session files there): none of them keeps
// a token once the user signed out. A "session.json.bad" that is a moved link
// stays, since it holds only where the link led. A "session.json" that is a
// link stays too (it is the user's): the session file it leads to is replaced
// by the signed-out record "{}" (no session when loaded, and the next
// sign-in's save goes there), which also removes a leftover temporary file
// beside it; anything else it leads to is left as it is.
void forget_session(const std::filesystem::path& config_dir, Guarded<std::optional<Session>>& session);

enum class RejectedSession {
  Forgotten,  // the session held the rejected token and is gone
  SignedOut,  // nobody was signed in any more
  Replaced,   // a newer sign-in holds another token; nothing was touched
};

// forget_session for a token that the server rejected, while a sign-in may
// complete at the same time: the session in memory is cleared only while it
// holds that token, and the files are kept when "session.json" holds another
// one.
RejectedSession forget_rejected_session(const std::filesystem::path& config_dir,
                                        Guarded<std::optional<Session>>& session, std::string_view token);

}  // namespace tavik
