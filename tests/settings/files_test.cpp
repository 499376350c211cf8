/*
 * Exercises how the Settings and Session records are loaded from and saved to JSON files on disk,
 * and how a sign-out clears the session, using real temporary folders. Each test builds a folder
 * with TempDir, captures log lines with LogCapture, then calls load_json_file, save_json_file,
 * Settings::save, forget_session or forget_rejected_session. It checks both the returned value and
 * what is left on disk: symlinks, FIFOs, permission bits, and leftover .tmp and .bad files. Small
 * helpers read and write whole files in binary mode and snapshot folder trees, so a test can show
 * that a call changed nothing outside the configuration folder. Some tests fork a child, either to
 * run as an unprivileged user or to be killed in the middle of a save.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <thread>

#include "commands/shared_state.h"
#include "platform/files.h"
#include "settings/record_json.h"
#include "settings/settings.h"
#include "support/file_holder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Truncates and writes in binary mode, so the invalid UTF-8 bytes some tests need reach the disk
// unchanged.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// Returns the whole content. A file that cannot be opened gives an empty string, because the
// iterator over a failed stream is at its end at once.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Masks with 0777 so only the permission bits are compared, and file-type bits never affect checks
// such as 0700u.
mode_t mode(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A missing file and a file that is not UTF-8 both load as nullopt without logging, while
// well-formed JSON of the wrong shape logs exactly one warning.
TEST(LoadJsonFile, MissingOrNotUtf8IsSilentAndBadContentWarns) {
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), std::nullopt);
  write(dir / "settings.json", "{\"language\": \"\xFF\"}");
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), std::nullopt);
  EXPECT_TRUE(log.lines().empty());

  // Valid JSON whose onboarded member is a string where a boolean is expected, so the parser's own
  // reason ends up in the warning.
  write(dir / "settings.json", "{\"onboarded\": \"yes\"}");
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), std::nullopt);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "tavik_lib::settings");
  // The warning has the form "ignoring unreadable <path>: <parser reason>", under the settings
  // target.
  EXPECT_EQ(lines[0].message, "ignoring unreadable " + (dir / "settings.json").string() +
                                  ": invalid type: string, expected a boolean at line 1 column 15");
  // Without an Unusable policy argument the load only reads, so the bad file must still hold its
  // exact bytes.
  EXPECT_EQ(read(dir / "settings.json"), "{\"onboarded\": \"yes\"}") << "the file is left alone";

  // A session lacking its email member fails to load; the warning must name the missing field but
  // must never repeat the token value.
  write(dir / "session.json", R"({"token": "tok-secret"})");
  EXPECT_EQ(load_json_file<Session>(dir.path(), kSessionFile), std::nullopt);
  EXPECT_NE(log.text().find("missing field `email`"), std::string::npos);
  EXPECT_EQ(log.text().find("tok-secret"), std::string::npos);
}

TEST(LoadJsonFile, OnlyRegularFilesOfARealSizeAreReadAndNothingBlocks) {
  test::TempDir dir;
  test::LogCapture log;
  // The FIFO takes session.json's place, and settings.json below becomes a link to an endless
  // device.
  ASSERT_EQ(mkfifo((dir / "session.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "settings.json");
  // A FIFO with no writer would block a plain open for good; /dev/zero never ends.
  EXPECT_EQ(load_json_file<Session>(dir.path(), kSessionFile), std::nullopt);
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), std::nullopt);

  // The link has to go first, or the write below would follow it to /dev/zero instead of creating
  // a regular file.
  fs::remove(dir / "settings.json");
  Settings s = Settings::defaults();
  s.language = std::string(platform::kMaxReadBytes, 'x');
  write(dir / "settings.json", settings_to_json(s));
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), std::nullopt) << "no settings file is that big";
  EXPECT_TRUE(log.lines().empty());
}

// With Unusable::SetAside an unusable regular settings file is renamed to settings.json.bad,
// replacing an older .bad, so a later save cannot overwrite the user's bytes.
TEST(LoadJsonFile, AnUnusableSettingsFileIsMovedAsideBeforeAnySaveCanReplaceIt) {
  struct Row {
    const char* what;
    std::string content;
    bool warns_unreadable;  // the parse warning comes first
  };
  // A bad byte or an oversized file gives only the move warning; the trailing-comma typo is parsed
  // first, so its parse warning comes before the move warning.
  const Row rows[] = {
      {"one bad byte", "{\"hotkey\": \"KEY_F9\xFF\"}", false},
      {"a typo", "{\"hotkey\": \"KEY_F9\",}", true},
      {"too big", std::string(platform::kMaxReadBytes + 1, ' '), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    write(dir / "settings.json.bad", "an older one");
    write(dir / "settings.json", row.content);
    test::LogCapture log;
    EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_EQ(read(dir / "settings.json.bad"), row.content);
    auto lines = log.lines();
    // Two lines when the parse warning precedes the move, otherwise one; the move is always the
    // last line.
    ASSERT_EQ(lines.size(), row.warns_unreadable ? 2u : 1u) << log.text();
    EXPECT_EQ(lines.back().level, log::Level::Warn);
    EXPECT_EQ(lines.back().message, "moved the unreadable " + (dir / "settings.json").string() + " aside to " +
                                        (dir / "settings.json.bad").string());
  }
  // A FIFO or a folder holds nothing of the user's to keep.
  test::TempDir dir;
  // A FIFO at the settings path is refused but not renamed, so no .bad appears.
  ASSERT_EQ(mkfifo((dir / "settings.json").c_str(), 0600), 0);
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));
}

// A plain file is the user's own: members it does not know are skipped, and
// a session file that cannot be used waits, unchanged, for the next sign-in
// to replace it.
TEST(LoadJsonFile, APlainFileIsReadByTheRecordsRulesAndAnUnusableSessionFileStays) {
  // Each row names a record file, its policy and content; settings rows state the value the load
  // must give, session rows always expect nullopt.
  struct Row {
    const char* what;
    std::string_view name;
    Unusable unusable;
    std::string content;
    std::optional<Settings> settings;  // what a settings file gives
    const char* warning;               // the parse warning's reason, or none
    bool skipped = false;              // the warning is that no member was known
  };
  // Settings made only of unknown members load as the defaults with a "skipped" warning. Session
  // files that fail under SetAsideLinks stay in place, and a bad byte fails silently.
  const Row rows[] = {
      {"settings of unknown members", kSettingsFile, Unusable::SetAside, R"({"backendUrl": "https://mine.example"})",
       Settings::defaults(), "\"backendUrl\"", true},
      {"settings of a miswritten member", kSettingsFile, Unusable::SetAside, R"({"Hotkey": {"id": "KEY_F9"}})",
       Settings::defaults(), "\"Hotkey\"", true},
      {"a session of unknown members", kSessionFile, Unusable::SetAsideLinks,
       R"({"Token": "tok-secret", "Email": "me@x.example"})", std::nullopt, "missing field `token`"},
      {"a session with a typo", kSessionFile, Unusable::SetAsideLinks,
       "{\"token\": \"tok-secret\", \"email\": \"me@x.example\",}", std::nullopt, "trailing comma"},
      {"a session with a bad byte", kSessionFile, Unusable::SetAsideLinks,
       "{\"token\": \"tok-secret\xFF\", \"email\": \"e\"}", std::nullopt, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    fs::path file = dir / std::string(row.name);
    write(file, row.content);
    test::LogCapture log;
    // load_json_file is a template on the record type, so the row's file name picks which record
    // to load.
    if (row.name == kSettingsFile) {
      EXPECT_EQ(load_json_file<Settings>(dir.path(), row.name, row.unusable), row.settings);
    } else {
      EXPECT_EQ(load_json_file<Session>(dir.path(), row.name, row.unusable), std::nullopt);
    }
    EXPECT_EQ(read(file), row.content) << "the file stays as it is";
    // symlink_status makes even a dangling .bad link count, so nothing at all may have been set
    // aside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (std::string(row.name) + ".bad"))));
    auto lines = log.lines();
    if (row.warning) {
      ASSERT_EQ(lines.size(), 1u) << log.text();
      // Two message shapes: the "has no member that Tavik knows" form for skipped members, and the
      // "ignoring unreadable" form for parse failures.
      const std::string start = row.skipped ? file.string() + " has no member that Tavik knows; skipped "
                                            : "ignoring unreadable " + file.string() + ": ";
      EXPECT_TRUE(lines[0].message.starts_with(start)) << lines[0].message;
      EXPECT_NE(lines[0].message.find(row.warning), std::string::npos) << lines[0].message;
      // No warning may echo the token from the session rows.
      EXPECT_EQ(lines[0].message.find("tok-secret"), std::string::npos);
    } else {
      EXPECT_TRUE(lines.empty()) << log.text();
    }
  }
  // The next sign-in replaces an unusable session file.
  test::TempDir dir;
  // A lone "{" is truncated JSON; SetAsideLinks leaves this regular file where it is.
  write(dir / "session.json", "{");
  EXPECT_EQ(load_json_file<Session>(dir.path(), kSessionFile, Unusable::SetAsideLinks), std::nullopt);
  // The save must replace the unusable file that the load left in place, and a plain load then
  // returns the new session.
  ASSERT_TRUE(save_json_file(dir.path(), kSessionFile, Session{"t", "e"}).ok());
  EXPECT_EQ(load_json_file<Session>(dir.path(), kSessionFile), (Session{"t", "e"}));
}

// A settings.json that links to a regular file which loads as settings is written through: the
// link survives and its target gets the new JSON.
TEST(SaveJsonFile, ALinkedFileIsWrittenWhereTheLinkLeads) {
  test::TempDir dir;
  fs::create_directories(dir / "dotfiles");
  // An empty object loads successfully, which is what lets the save treat this target as Tavik's
  // own.
  write(dir / "dotfiles" / "tavik.json", "{}");
  fs::create_directories(dir / "cfg");
  fs::create_symlink("../dotfiles/tavik.json", dir / "cfg" / "settings.json");
  Settings s = Settings::defaults();
  s.hotkey = "KEY_F9";
  ASSERT_TRUE(s.save(dir / "cfg").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "cfg" / "settings.json")) << "the link stays";
  EXPECT_EQ(read(dir / "dotfiles" / "tavik.json"), settings_to_json(s));
  // No temporary file may be left beside the link's target once the save completes.
  EXPECT_FALSE(fs::exists(dir / "dotfiles" / "tavik.json.tmp"));
  EXPECT_EQ(load_json_file<Settings>(dir / "cfg", kSettingsFile), s);

  // A link to what is no regular file is not written through.
  fs::create_symlink("/dev/null", dir / "cfg" / "session.json");
  ASSERT_TRUE(save_json_file(dir / "cfg", kSessionFile, Session{"t", "e"}).ok());
  EXPECT_FALSE(fs::is_symlink(dir / "cfg" / "session.json"));
  EXPECT_EQ(load_json_file<Session>(dir / "cfg", kSessionFile), (Session{"t", "e"}));
}

// What a link leads to, held by another program when a save looks at it:
// that says nothing of whose file it is, so the save fails and moves nothing.
TEST(SaveJsonFile, ALinkedFileThatAnotherProgramHoldsIsNeitherMovedNorWritten) {
  test::TempDir dir;
  fs::create_directories(dir / "dotfiles");
  fs::create_directories(dir / "cfg");
  Settings own = Settings::defaults();
  own.hotkey = "KEY_F12";
  write(dir / "dotfiles" / "tavik.json", settings_to_json(own));
  fs::create_symlink("../dotfiles/tavik.json", dir / "cfg" / "settings.json");
  {
    // The holder keeps the target held, in the way named ShareDelete, for the whole block, so the
    // save runs while it is held.
    test::FileHolder holder(dir / "dotfiles" / "tavik.json", test::FileHolder::Way::ShareDelete);
    ASSERT_TRUE(holder.held()) << holder.error();
    auto saved = Settings::defaults().save(dir / "cfg");
    ASSERT_FALSE(saved.ok());
    // The failure must be reported as in_use rather than as a generic error.
    EXPECT_TRUE(saved.error().in_use) << saved.error().describe();
  }
  // After the holder is released, the link, the absence of a .bad and the target's old content
  // together show that the failed save moved and wrote nothing.
  EXPECT_TRUE(fs::is_symlink(dir / "cfg" / "settings.json"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "cfg" / "settings.json.bad")));
  EXPECT_EQ(read(dir / "dotfiles" / "tavik.json"), settings_to_json(own));
}

// What lies outside the configuration folder, links included, as text: a
// save or a load must leave all of it as it was.
std::map<std::string, std::string> outside(const fs::path& root, const fs::path& cfg) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    // disable_recursion_pending then continue leaves the configuration folder and everything in it
    // out of the map, since saves are expected to change it.
    if (p == cfg) {
      it.disable_recursion_pending();
      continue;
    }
    if (fs::is_symlink(it->symlink_status())) {
      out[p.string()] = "link to " + fs::read_symlink(p).string();
    } else if (fs::is_directory(it->symlink_status())) {
      out[p.string()] = "folder";
    } else {
      out[p.string()] = read(p);
    }
  }
  return out;
}

// settings.json or session.json as a symbolic link: only a link to a file of
// Tavik's own kind is read and written through; whatever else it leads to is
// neither renamed nor rewritten, and the link itself is what moves aside.
template <class Record>
void check_links(std::string_view name, Unusable unusable, const Record& own, const Record& fresh,
                 const std::string& other_kind, std::string (*to_json)(const Record&)) {
  // Each row builds one possible link target; only the first, a file holding this record's own
  // JSON, is marked ours.
  struct Row {
    const char* what;
    // Makes what the link leads to under `root`; returns the link's content.
    std::function<fs::path(const fs::path& root)> make;
    bool ours;
  };
  const Row rows[] = {
      {"Tavik's own file",
       [&](const fs::path& root) {
         write(root / "dotfiles" / "tavik.json", to_json(own));
         // A relative link content, resolved from the cfg folder; the other rows return absolute
         // paths.
         return fs::path("../dotfiles/tavik.json");
       },
       true},
      {"another program's JSON object",
       [](const fs::path& root) {
         write(root / "dotfiles" / "package.json",
               R"({"name": "web", "version": "1.0.0", "dependencies": {"left-pad": "^1.3.0"}})");
         return root / "dotfiles" / "package.json";
       },
       false},
      {"the other record's file",
       [&](const fs::path& root) {
         // other_kind is the other record type's JSON, so a settings link to a session file counts
         // as foreign, and the reverse too.
         write(root / "dotfiles" / "other.json", other_kind);
         return root / "dotfiles" / "other.json";
       },
       false},
      {"a file that is not JSON",
       [](const fs::path& root) {
         write(root / "dotfiles" / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
         return root / "dotfiles" / "passwd";
       },
       false},
      {"a file that is not UTF-8",
       [](const fs::path& root) {
         write(root / "dotfiles" / "blob", "{\"hotkey\": \"\xFF\"}");
         return root / "dotfiles" / "blob";
       },
       false},
      {"an empty file",
       [](const fs::path& root) {
         write(root / "dotfiles" / "empty", "");
         return root / "dotfiles" / "empty";
       },
       false},
      {"a missing file", [](const fs::path& root) { return root / "dotfiles" / "none.json"; }, false},
      {"a missing folder (a dangling link)", [](const fs::path& root) { return root / "gone" / "tavik.json"; }, false},
      {"a folder",
       [](const fs::path& root) {
         fs::create_directories(root / "dotfiles" / "folder");
         return root / "dotfiles" / "folder";
       },
       false},
      {"a device", [](const fs::path&) { return fs::path("/dev/null"); }, false},
      {"a chain of links to another program's file",
       [](const fs::path& root) {
         write(root / "dotfiles" / "package.json", R"({"name": "web"})");
         // A second hop: the link under test points to hop, which in turn points to package.json.
         fs::create_symlink("package.json", root / "dotfiles" / "hop");
         return root / "dotfiles" / "hop";
       },
       false},
      {"itself (a loop)", [name](const fs::path&) { return fs::path(std::string(name)); }, false},
  };
  // Each row runs once with a load before the save and once with a save alone, so the save's
  // handling of the link must not depend on what a load did first.
  for (bool loaded_first : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(name) + " -> " + row.what + (loaded_first ? ", loaded at start" : ", saved only"));
      test::TempDir dir;
      fs::path cfg = dir / "cfg";
      fs::path file = cfg / std::string(name);
      fs::path bad = cfg / (std::string(name) + ".bad");
      fs::create_directories(cfg);
      fs::create_directories(dir / "dotfiles");
      // make runs before the link exists; rows for missing targets create nothing and return a
      // dangling path.
      fs::path leads_to = row.make(dir.path());
      fs::create_symlink(leads_to, file);
      // Snapshot everything outside cfg, so any change to the link's target, even for foreign
      // targets, shows as a difference.
      const auto before = outside(dir.path(), cfg);
      test::LogCapture log;

      if (loaded_first) {
        auto loaded = load_json_file<Record>(cfg, name, unusable);
        // Only the record's own file loads; every other target gives nullopt.
        EXPECT_EQ(loaded, row.ours ? std::optional<Record>(own) : std::nullopt);
        EXPECT_EQ(outside(dir.path(), cfg), before) << "a load touches nothing the link leads to";
      }
      // The save must succeed for every kind of target.
      ASSERT_TRUE(save_json_file(cfg, name, fresh).ok());

      if (row.ours) {
        EXPECT_TRUE(fs::is_symlink(file)) << "the link stays";
        // The link keeps its exact content, relative form included.
        EXPECT_EQ(fs::read_symlink(file), leads_to);
        EXPECT_EQ(read(dir / "dotfiles" / "tavik.json"), to_json(fresh)) << "written where the link leads";
        EXPECT_FALSE(fs::exists(dir / "dotfiles" / "tavik.json.tmp"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(bad)));
        EXPECT_TRUE(log.lines().empty()) << log.text();
      } else {
        // For a foreign target nothing outside cfg changes, the link is renamed to .bad with its
        // content intact, and a regular file with the fresh JSON takes its place.
        EXPECT_EQ(outside(dir.path(), cfg), before) << "nothing the link leads to is renamed or rewritten";
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(read(file), to_json(fresh));
        ASSERT_TRUE(fs::is_symlink(bad)) << "the link itself is kept aside";
        EXPECT_EQ(fs::read_symlink(bad), leads_to);
        auto lines = log.lines();
        // back() is used because a load in the first pass may already have logged.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, log::Level::Warn);
        EXPECT_EQ(lines.back().message,
                  "moved the link " + file.string() + " aside to " + bad.string() + "; what it leads to was left as it is");
      }
      // Either way, a plain load afterwards returns the freshly saved record.
      EXPECT_EQ(load_json_file<Record>(cfg, name), fresh);
    }
  }
}

// Settings use SetAside and Session uses SetAsideLinks; each gets the other's JSON as its foreign
// record file.
TEST(RecordFileLinks, OnlyALinkToTavikOwnFileIsFollowedAndNothingElseItLeadsToIsTouched) {
  Settings own = Settings::defaults();
  own.hotkey = "KEY_F12";
  // fresh differs from own only in onboarded, so a save through the link changes the target
  // visibly.
  Settings fresh = own;
  fresh.onboarded = true;
  check_links<Settings>(kSettingsFile, Unusable::SetAside, own, fresh, session_to_json(Session{"t", "e"}),
                        settings_to_json);
  check_links<Session>(kSessionFile, Unusable::SetAsideLinks, Session{"old", "me@x.example"},
                       Session{"new", "me@x.example"}, settings_to_json(own), session_to_json);
}

TEST(SaveJsonFile, AFolderThatCannotBeSyncedAfterTheMoveStillMeansSaved) {
  // A folder its owner may write into but not read: the move works, the
  // folder's sync cannot open it. Root passes every permission check, so the
  // save runs as an ordinary user in a child.
  test::TempDir dir;
  // The folder is given mode 0300 below: writable and searchable but not readable.
  fs::path cfg = dir / "cfg";
  fs::create_directories(cfg);
  // The uid and gid the code calls nobody. When run as root, both folders are handed to that user
  // so the child can still write after dropping privileges.
  const uid_t nobody = 65534;
  if (getuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(cfg.c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(chmod(cfg.c_str(), 0300), 0);
  // Only the child saves, so the parent keeps its own uid and can restore the folder afterwards.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit code 3 means privileges could not be dropped.
    if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
    test::LogCapture log;
    auto saved = save_json_file(cfg, kSessionFile, Session{"t", "e"});
    // The save counts as successful but must warn that the folder sync failed with Permission
    // denied.
    bool warned = log.text().find("but a power loss may still undo it: Permission denied") != std::string::npos;
    _exit(saved.ok() ? (warned ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save reported a failure; 2: no warning; 3: no ordinary user";
  // Read permission is restored so the parent can load the file back.
  chmod(cfg.c_str(), 0700);
  EXPECT_EQ(load_json_file<Session>(cfg, kSessionFile), (Session{"t", "e"}));
}

// umask(0) would let any creation mode through unchanged, so the 0700 and 0600 results must come
// from the save's own choices.
TEST(SaveJsonFile, CreatesPrivateDirectoryAndFilesWhateverTheUmask) {
  test::TempDir dir;
  fs::path cfg = dir / "a" / "b" / "com.tavik.desktop";
  mode_t old = umask(0);
  Session session{"tok", "me@x.example"};
  auto saved = save_json_file(cfg, kSessionFile, session);
  umask(old);
  ASSERT_TRUE(saved.ok()) << saved.error().describe();
  // Both the final folder and the intermediate "a" must be private, which shows the missing
  // parents were created at 0700.
  EXPECT_EQ(mode(cfg), 0700u);
  EXPECT_EQ(mode(dir / "a"), 0700u);
  EXPECT_EQ(mode(cfg / "session.json"), 0600u);
  EXPECT_FALSE(fs::exists(cfg / "session.json.tmp"));
  EXPECT_EQ(load_json_file<Session>(cfg, kSessionFile), session);
  // A second save into the existing folder writes settings.json beside the session.
  ASSERT_TRUE(Settings::defaults().save(cfg).ok());
  EXPECT_EQ(read(cfg / "settings.json"), settings_to_json(Settings::defaults()));
}

TEST(SaveJsonFile, ReplacesALeftoverTemporaryFileAndReportsFailures) {
  test::TempDir dir;
  write(dir / "settings.json", "old");
  // A stale temporary file from an interrupted save must not block or corrupt the next save.
  write(dir / "settings.json.tmp", "half-writ");
  Settings s = Settings::defaults();
  s.hotkey = "KEY_F9";
  ASSERT_TRUE(s.save(dir.path()).ok());
  EXPECT_EQ(load_json_file<Settings>(dir.path(), kSettingsFile), s);
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

  // A parent that is a file: the error of that step, nothing written.
  write(dir / "plain", "");
  // The parent path is a regular file, so creating folders under it fails.
  auto failed = s.save(dir / "plain" / "cfg");
  ASSERT_FALSE(failed.ok());
  // The error text is the OS message followed by its error number.
  EXPECT_EQ(failed.error().describe(), "Not a directory (os error 20)");
}

// Eight threads each save 25 times. Odd t saves a and even t saves b, with languages of 20000 and
// 30000 characters, so any mixing of bytes would match neither record.
TEST(SaveJsonFile, ConcurrentSavesOfOneTargetNeverMixTheirBytes) {
  test::TempDir dir;
  Settings a = Settings::defaults(), b = Settings::defaults();
  a.language = std::string(20000, 'a');
  b.language = std::string(30000, 'b');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) ASSERT_TRUE((t % 2 ? a : b).save(dir.path()).ok());
    });
  }
  for (auto& th : threads) th.join();
  auto got = load_json_file<Settings>(dir.path(), kSettingsFile);
  ASSERT_TRUE(got.has_value());
  // The file must equal one whole record, whichever save finished last.
  EXPECT_TRUE(*got == a || *got == b);
}

// Each of 20 rounds forks a child that saves in an endless loop until the parent kills it with
// SIGKILL.
TEST(SaveJsonFile, AProcessKilledDuringSavesNeverLeavesAHalfWrittenTarget) {
  test::TempDir dir;
  Settings first = Settings::defaults();
  ASSERT_TRUE(first.save(dir.path()).ok());
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Settings s = Settings::defaults();
      for (int i = 0;; ++i) {
        // i % 50000 makes the lengths cycle from 1000 to 50999 characters, so the file size
        // changes on every save.
        s.language = std::string(1000 + (i % 50000), 'x');
        (void)s.save(dir.path());
      }
    }
    // The delay grows by 1.5 ms a round, from 2 ms in round 0 to 30.5 ms in round 19, so the kill
    // lands at different points of a save.
    usleep(2000 + round * 1500);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    test::LogCapture log;
    auto got = load_json_file<Settings>(dir.path(), kSettingsFile);
    // Whatever moment the kill hit, the target must still load as a whole record; the log is
    // printed to explain a failure.
    ASSERT_TRUE(got.has_value()) << "round " << round << ": " << log.text();
    // A save after the kill must succeed, whatever the child left behind.
    ASSERT_TRUE(Settings::defaults().save(dir.path()).ok()) << "the next save recovers";
  }
}

// Unknown members are skipped and the next save replaces the file; a file
// none of whose members is known loads as the defaults, with a warning that
// names what was skipped.
TEST(LoadJsonFile, AFileOfWhichNoMemberIsKnownIsSaidSo) {
  // Rows whose warning is nullptr must load without any log line.
  struct Row {
    const char* what;
    const char* text;
    const char* warning;  // nullptr: no log line
  };
  const Row rows[] = {
      {"command-line spellings", R"({"backendUrl": "https://x.example", "hotKey": "KEY_F12"})",
       " has no member that Tavik knows; skipped \"backendUrl\", \"hotKey\", and the next save replaces them"},
      {"one unknown member", R"({"theme": "dark"})",
       " has no member that Tavik knows; skipped \"theme\", and the next save replaces them"},
      {"a name with a control character", "{\"a\\nb\": 1}",
       " has no member that Tavik knows; skipped \"a\\nb\", and the next save replaces them"},
      {"one known among unknown ones", R"({"hotKey": "KEY_F12", "language": "de"})", nullptr},
      {"an empty object", "{}", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    write(dir / "settings.json", row.text);
    test::LogCapture log;
    auto got = load_json_file<Settings>(dir.path(), kSettingsFile, Unusable::SetAside);
    ASSERT_TRUE(got.has_value());
    auto lines = log.lines();
    // Silent rows only check that the load succeeded and logged nothing.
    if (!row.warning) {
      EXPECT_TRUE(lines.empty()) << log.text();
      continue;
    }
    // With no known member, every field keeps its default.
    EXPECT_EQ(*got, Settings::defaults());
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_EQ(lines[0].target, "tavik_lib::settings");
    EXPECT_EQ(lines[0].message, (dir / "settings.json").string() + row.warning);
    EXPECT_EQ(read(dir / "settings.json"), row.text) << "the load leaves the file";
  }
}

TEST(ForgetSession, ClearsMemoryThenTheFile) {
  test::TempDir dir;
  // The shared state holds the configuration folder plus guarded settings and a guarded optional
  // session, which starts signed in here.
  SharedState shared{dir.path(), Guarded<Settings>(Settings::defaults()),
                     Guarded<std::optional<Session>>(Session{"t", "e"})};
  test::LogCapture log;
  // With no session file on disk, the memory is cleared and nothing is logged.
  forget_session(shared);  // no file: quiet
  EXPECT_EQ(shared.session.get(), std::nullopt);
  EXPECT_TRUE(log.lines().empty());

  ASSERT_TRUE(save_json_file(dir.path(), kSessionFile, Session{"t", "e"}).ok());
  shared.session.set(Session{"t", "e"});
  forget_session(shared);
  EXPECT_FALSE(fs::exists(dir / "session.json"));

  // A session path that cannot be deleted: memory is cleared all the same.
  fs::create_directory(dir / "session.json");
  write(dir / "session.json" / "x", "");
  shared.session.set(Session{"t", "e"});
  forget_session(shared);
  EXPECT_EQ(shared.session.get(), std::nullopt);
  auto lines = log.lines();
  // Exactly one warning, under the general tavik_lib target, reports the failed delete.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "tavik_lib");
  EXPECT_TRUE(lines[0].message.starts_with("could not delete the session file: ")) << lines[0].message;
}

// A sign-out leaves no token in the folder: not in a temporary file of an
// interrupted save, not in a file that older versions moved aside.
TEST(ForgetSession, NoFileOfTheFolderKeepsATokenAfterASignOut) {
  // A sign-out and the rejection of the current token must both remove session.json, its .tmp and
  // its .bad.
  for (bool rejected : {false, true}) {
    SCOPED_TRACE(rejected ? "the server rejected the token" : "signed out");
    test::TempDir dir;
    SharedState shared{dir.path(), Guarded<Settings>(Settings::defaults()),
                       Guarded<std::optional<Session>>(Session{"tok-now", "e"})};
    ASSERT_TRUE(save_json_file(dir.path(), kSessionFile, Session{"tok-now", "e"}).ok());
    write(dir / "session.json.tmp", session_to_json(Session{"tok-interrupted", "e"}));
    // The trailing comma makes the .bad unparsable, yet it still holds a token and must go.
    write(dir / "session.json.bad", session_to_json(Session{"tok-older", "e"}) + ",");
    test::LogCapture log;
    if (rejected) {
      // The token passed matches the stored one, so the rejection is reported as Forgotten.
      EXPECT_EQ(forget_rejected_session(shared, "tok-now"), RejectedSession::Forgotten);
    } else {
      forget_session(shared);
    }
    for (const char* name : {"session.json", "session.json.tmp", "session.json.bad"}) {
      EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(log.lines().empty()) << log.text();
  }

  // A link that was moved aside holds no token here: it stays for the user.
  test::TempDir dir;
  write(dir / "notes.txt", "not a session");
  // A .bad that is a link to a file holding no session must survive, as must the file it points
  // to.
  fs::create_symlink(dir / "notes.txt", dir / "session.json.bad");
  SharedState shared{dir.path(), Guarded<Settings>(Settings::defaults()),
                     Guarded<std::optional<Session>>(Session{"t", "e"})};
  forget_session(shared);
  EXPECT_TRUE(fs::is_symlink(dir / "session.json.bad"));
  EXPECT_EQ(read(dir / "notes.txt"), "not a session");
}

// Every file under root that holds text, as path -> content.
std::map<std::string, std::string> files_holding(const fs::path& root, std::string_view text) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!fs::is_regular_file(it->symlink_status())) continue;
    std::string content = read(it->path());
    if (content.find(text) != std::string::npos) out[it->path().string()] = content;
  }
  return out;
}

// session.json as a link into a dotfiles folder (often pushed to a
// repository): a sign-out leaves the token in no file, neither where the link
// leads nor in a temporary file beside it; the link stays the user's, and the
// next sign-in is written through it again.
TEST(ForgetSession, ThroughALinkNoFileKeepsTheTokenAndTheLinkStays) {
  for (bool rejected : {false, true}) {
    SCOPED_TRACE(rejected ? "the server rejected the token" : "signed out");
    test::TempDir dir;
    fs::path cfg = dir / "cfg";
    fs::create_directories(cfg);
    fs::create_directories(dir / "dotfiles");
    // The target starts out holding an older token.
    write(dir / "dotfiles" / "session.json", session_to_json(Session{"tok-old", "e"}));
    fs::create_symlink("../dotfiles/session.json", cfg / "session.json");
    SharedState shared{cfg, Guarded<Settings>(Settings::defaults()),
                       Guarded<std::optional<Session>>(Session{"tok-now", "e"})};
    // The target loads as a session, so this save writes through the link instead of replacing it.
    ASSERT_TRUE(save_json_file(cfg, kSessionFile, Session{"tok-now", "e"}).ok());
    ASSERT_TRUE(fs::is_symlink(cfg / "session.json"));
    // An interrupted save's leftover beside what the link leads to.
    write(dir / "dotfiles" / "session.json.tmp", session_to_json(Session{"tok-interrupted", "e"}));
    test::LogCapture log;
    if (rejected) {
      EXPECT_EQ(forget_rejected_session(shared, "tok-now"), RejectedSession::Forgotten);
    } else {
      forget_session(shared);
    }
    EXPECT_EQ(shared.session.get(), std::nullopt);
    // No regular file anywhere under the test folder may contain the "tok-" prefix, whether the
    // target, the leftover .tmp or anything in cfg.
    EXPECT_EQ(files_holding(dir.path(), "tok-"), (std::map<std::string, std::string>{}));
    ASSERT_TRUE(fs::is_symlink(cfg / "session.json")) << "the link stays";
    EXPECT_EQ(fs::read_symlink(cfg / "session.json"), "../dotfiles/session.json");
    // The link is not set aside by a sign-out.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cfg / "session.json.bad")));

    // The next start is signed out without a word, and the next sign-in goes
    // where the link leads.
    EXPECT_EQ(load_json_file<Session>(cfg, kSessionFile, Unusable::SetAsideLinks), std::nullopt);
    ASSERT_TRUE(save_json_file(cfg, kSessionFile, Session{"tok-next", "e"}).ok());
    EXPECT_TRUE(fs::is_symlink(cfg / "session.json"));
    // The next sign-in's session lands in the link's target again.
    EXPECT_EQ(read(dir / "dotfiles" / "session.json"), session_to_json(Session{"tok-next", "e"}));
    EXPECT_TRUE(log.lines().empty()) << log.text();
  }

  // A link to another program's file: nothing Tavik wrote is there, and
  // neither the link nor that file is touched.
  test::TempDir dir;
  // The file holds JSON with a token member, but it is not Tavik's own session file, so a sign-out
  // must leave both the link and the file.
  write(dir / "notes.txt", R"({"token": "not ours"})");
  fs::create_symlink(dir / "notes.txt", dir / "session.json");
  SharedState shared{dir.path(), Guarded<Settings>(Settings::defaults()),
                     Guarded<std::optional<Session>>(Session{"t", "e"})};
  forget_session(shared);
  EXPECT_TRUE(fs::is_symlink(dir / "session.json"));
  EXPECT_EQ(read(dir / "notes.txt"), R"({"token": "not ours"})");
}

}  // namespace
}  // namespace tavik
