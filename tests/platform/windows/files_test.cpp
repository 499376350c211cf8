// Reading and atomically replacing files on Windows: what is refused, and
// that a failed replace keeps the target as it was.

#include <windows.h>

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

std::string content(const fs::path& p) {
  auto text = read_file(p);
  if (text) return *text;
  std::string failed = "<";
  failed += text.error().describe();
  failed += ">";
  return failed;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A handle that keeps the file from being deleted or replaced meanwhile.
struct Locked {
  HANDLE handle;
  explicit Locked(const fs::path& p)
      : handle(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Locked() { CloseHandle(handle); }
};

TEST(ReadFile, RefusesWhatIsNoRegularFileAndWhatIsTooBig) {
  test::TempDir dir;
  write(dir / "a.json", "{\"x\":1}");
  EXPECT_EQ(content(dir / "a.json"), "{\"x\":1}");

  auto missing = read_file(dir / "none.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found());
  auto in_missing_folder = read_file(dir / "no" / "a.json");
  ASSERT_FALSE(in_missing_folder.ok());
  EXPECT_TRUE(in_missing_folder.error().not_found());

  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().describe(), "not a regular file");

  write(dir / "big", std::string(100, 'x'));
  auto big = read_file(dir / "big", 99);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().describe(), "larger than 99 bytes");
  EXPECT_EQ(read_file(dir / "big", 100).value().size(), 100u);
}

TEST(ReadFile, RefusesAPipeWithoutWaitingOnIt) {
  const wchar_t* name = L"\\\\.\\pipe\\tavik-read-file-test";
  HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  auto text = read_file(fs::path(name));  // would block for ever if it were read
  CloseHandle(pipe);
  EXPECT_FALSE(text.ok());
}

TEST(ReplaceFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  write(dir / "settings.json", "old");
  write(dir / "settings.json.tmp", "leftover of a crash");
  auto replaced = replace_file_atomically(dir / "settings.json", dir / "settings.json.tmp", "new");
  ASSERT_TRUE(replaced.ok()) << replaced.error().describe();
  EXPECT_FALSE(replaced->not_durable.has_value());
  EXPECT_EQ(content(dir / "settings.json"), "new");
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
  // A first save has nothing to replace.
  ASSERT_TRUE(replace_file_atomically(dir / "session.json", dir / "session.json.tmp", "").ok());
  EXPECT_EQ(content(dir / "session.json"), "");
}

TEST(ReplaceFileAtomically, ALeftoverThatAnotherProgramHoldsOpenIsNoHindrance) {
  test::TempDir dir;
  fs::path target = dir / "settings.json";
  fs::path tmp = dir / "settings.json.tmp";
  write(target, "old");
  write(tmp, "a leftover of a crash, longer than what is saved");
  // A scanner looking at it, and letting others read, write and rename it.
  HANDLE scanner = CreateFileW(tmp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  auto replaced = replace_file_atomically(target, tmp, "first");
  EXPECT_TRUE(replaced.ok()) << replaced.error().describe();
  EXPECT_EQ(content(target), "first");
  // Once it lets go, what it held stays saved, and the next save goes as usual.
  CloseHandle(scanner);
  EXPECT_EQ(content(target), "first");
  auto next = replace_file_atomically(target, tmp, "second");
  EXPECT_TRUE(next.ok()) << next.error().describe();
  EXPECT_EQ(content(target), "second");
}

TEST(ReplaceFileAtomically, AFailedReplaceKeepsTheTarget) {
  test::TempDir dir;
  fs::path target = dir / "settings.json";
  write(target, "kept");

  // No temporary file can be made.
  auto no_tmp = replace_file_atomically(target, dir / "missing" / "settings.json.tmp", "new");
  ASSERT_FALSE(no_tmp.ok());
  EXPECT_EQ(content(target), "kept");

  // The target is open without delete sharing (an editor, a scanner).
  {
    Locked lock(target);
    ASSERT_NE(lock.handle, INVALID_HANDLE_VALUE);
    auto locked = replace_file_atomically(target, dir / "settings.json.tmp", "new");
    EXPECT_FALSE(locked.ok());
  }
  EXPECT_EQ(content(target), "kept");

  // The target is a folder.
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(replace_file_atomically(dir / "folder", dir / "folder.tmp", "new").ok());
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(ReplaceFileAtomically, AReadOnlyTargetIsKeptWholeOrReplacedWhole) {
  test::TempDir dir;
  fs::path target = dir / "settings.json";
  write(target, "kept");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  auto replaced = replace_file_atomically(target, dir / "settings.json.tmp", "new");
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Windows refuses to move over a read-only file (access denied); Wine 8
  // replaces it. Either way the file is one whole version, never a mix.
  EXPECT_EQ(content(target), replaced.ok() ? "new" : "kept");
  if (!replaced.ok()) {
    EXPECT_NE(replaced.error().describe().find("(os error 5)"), std::string::npos);
  }
}

TEST(CreatePrivateDirs, MakesEveryMissingFolderAndRefusesAFileInTheWay) {
  test::TempDir dir;
  ASSERT_TRUE(create_private_dirs(dir / "a" / "b" / "c").ok());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(create_private_dirs(dir / "a" / "b").ok());  // already there
  write(dir / "file", "x");
  EXPECT_FALSE(create_private_dirs(dir / "file" / "sub").ok());
}

TEST(RemoveFile, TellsAMissingFileFromAFailure) {
  test::TempDir dir;
  write(dir / "x", "x");
  EXPECT_TRUE(remove_file(dir / "x").ok());
  auto again = remove_file(dir / "x");
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().not_found());
  auto folder = remove_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(folder.error().not_found());
  EXPECT_NE(folder.error().describe().find("(os error "), std::string::npos) << folder.error().describe();
}

TEST(RenameFile, MovesInOneStepOverWhatIsThere) {
  test::TempDir dir;
  write(dir / "settings.json", "unusable");
  write(dir / "settings.json.bad", "an older one");
  ASSERT_TRUE(rename_file(dir / "settings.json", dir / "settings.json.bad").ok());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_EQ(content(dir / "settings.json.bad"), "unusable");
  auto missing = rename_file(dir / "settings.json", dir / "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found()) << missing.error().describe();
}

TEST(SymbolicLinks, ALinkIsSeenAsALinkAndSavedWhereItLeads) {
  test::TempDir dir;
  write(dir / "tavik.json", "{}");
  EXPECT_FALSE(is_symbolic_link(dir / "tavik.json"));
  EXPECT_FALSE(is_symbolic_link(dir / "none.json"));
  EXPECT_FALSE(is_symbolic_link(dir.path()));
  EXPECT_EQ(file_to_replace(dir / "tavik.json"), dir / "tavik.json");
  EXPECT_EQ(file_to_replace(dir / "none.json"), dir / "none.json");

  fs::path link = dir / "settings.json";
  CreateSymbolicLinkW(link.c_str(), L"tavik.json", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Wine 8 answers success and makes nothing; Windows without developer mode
  // or the privilege refuses.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "this system makes no links";
  EXPECT_TRUE(is_symbolic_link(link));
  EXPECT_TRUE(fs::equivalent(file_to_replace(link), dir / "tavik.json"));
  ASSERT_TRUE(DeleteFileW((dir / "tavik.json").c_str()));
  EXPECT_TRUE(is_symbolic_link(link)) << "a link that leads nowhere is a link all the same";
  EXPECT_EQ(file_to_replace(link), link);
}

}  // namespace
}  // namespace tavik::platform
