// The desktop facilities of the Windows platform layer under Wine: the Run
// value, the link opener's refusals (no browser is ever started), the
// single-instance hand-over between two processes, and the executable's
// resources read back as the program reads them.
#include <windows.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "core/identity.h"
#include "lib/context/default_window_icon.h"
#include "platform/shared/launch_request_format.h"
#include "platform/windows/facilities.h"
#include "platform/windows/named_instance.h"
#include "platform/windows/owners.h"
#include "platform/windows/run_key.h"
#include "platform/windows/shell_link_opener.h"
#include "platform/windows/wide.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test process has names of its own: ctest runs several at once.
std::string unique_name(std::string_view base) { return fmt::format("{}.{}", base, ::GetCurrentProcessId()); }

// ---- start at login -------------------------------------------------------

Result<std::wstring, LSTATUS> run_value(const std::wstring& name) {
  // The size is passed in bytes, 4096 for 2048 wide characters; RRF_RT_REG_SZ makes a value of any
  // other type fail, and a missing value gives ERROR_FILE_NOT_FOUND, which the test relies on at
  // its end.
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size);
  if (rc != ERROR_SUCCESS) return Err(rc);
  return std::wstring(buf);
}

TEST(RunKey, EnableQueryDisable) {
  std::string name = unique_name("TavikTest");
  auto entry = create_run_key_start_at_login(name);
  // Disabling first makes the start state known whatever an earlier run left; the next assertion
  // checks that the query itself succeeded before its value is read.
  ASSERT_TRUE(entry->disable());
  ASSERT_TRUE(entry->is_enabled());
  EXPECT_FALSE(*entry->is_enabled());

  // Enabling twice must succeed both times, so an existing value is no error.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "enable" : "enable again");
    auto enabled = entry->enable();
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_TRUE(*entry->is_enabled());
  }
  auto value = run_value(to_wide(name));
  ASSERT_TRUE(value) << value.error();
  std::wstring program = running_executable_path();
  ASSERT_FALSE(program.empty());
  // The stored command is only the quoted executable path, so a path with blanks still starts the
  // right file.
  EXPECT_EQ(*value, L"\"" + program + L"\"") << "the quoted path of the running executable, without arguments";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "disable" : "disable again");
    ASSERT_TRUE(entry->disable());
    EXPECT_FALSE(*entry->is_enabled());
  }
  // After disabling, the value itself is removed, not left empty.
  EXPECT_EQ(run_value(to_wide(name)).error(), ERROR_FILE_NOT_FOUND);
}

// ---- link opener ----------------------------------------------------------

TEST(LinkOpener, HandsOnlyWebAddressesToTheShell) {
  struct Case {
    std::string url;
    // handed is the exact wide string the shell function must receive.
    const wchar_t* handed;  // nullptr: refused
  };
  // Scheme case is kept as written, blanks, quotes, angle brackets and backticks are
  // percent-encoded, UTF-8 is widened rather than encoded, and anything not http or https, or
  // holding a line break or a NUL, is refused.
  const Case cases[] = {
      {"https://tavik.example/signup?email=a%40b", L"https://tavik.example/signup?email=a%40b"},
      {"HTTP://localhost:8000/", L"HTTP://localhost:8000/"},
      {"https://tavik.example/a b\"c<d>`e", L"https://tavik.example/a%20b%22c%3Cd%3E%60e"},
      {"https://tavik.example/\xC3\xA9t\xC3\xA9", L"https://tavik.example/\u00e9t\u00e9"},
      {"file:///C:/Windows/System32/calc.exe", nullptr},
      {"C:\\Windows\\System32\\calc.exe", nullptr},
      {"\\\\server\\share\\run.exe", nullptr},
      {"mailto:someone@tavik.example", nullptr},
      {"ms-settings:privacy-microphone", nullptr},
      {"javascript:alert(1)", nullptr},
      {"", nullptr},
      {"https://tavik.example/\r\nnext", nullptr},
      {std::string("https://tavik.example/\0calc", 26), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::wstring> handed;
    // The shell step is passed in; here it only records each address, so no browser starts.
    ShellLinkOpener opener([&](const std::wstring& address) -> Result<void, std::string> {
      handed.push_back(address);
      return {};
    });
    auto opened = opener.open(c.url);
    if (c.handed) {
      EXPECT_TRUE(opened);
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0], c.handed);
    } else {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(handed.empty()) << "refused addresses never reach the shell";
    }
  }
}

// The opener the program uses refuses these before any shell call, with the same message for each.
TEST(LinkOpener, TheSystemOpenerRefusesWithoutTheShell) {
  auto opener = create_shell_execute_link_opener();
  for (std::string_view url : {"file:///C:/Windows/notepad.exe", "notepad.exe", "cmd /c calc"}) {
    SCOPED_TRACE(url);
    auto opened = opener->open(url);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "only http and https addresses are opened");
  }
}

TEST(LinkOpener, ShellFailureIsTheOpenersError) {
  // A failing shell step's message comes back unchanged as the opener's error.
  ShellLinkOpener opener([](const std::wstring&) -> Result<void, std::string> {
    return Err(std::string("no browser could be started: x"));
  });
  auto opened = opener.open("https://tavik.example/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no browser could be started: x");
}

// ---- single instance ------------------------------------------------------

constexpr char kChildVariable[] = "TAVIK_TEST_HAND_OVER";
// Distinct exit codes tell the parent which branch the child took; wait_for_exit gives -1 when the
// child has not ended in time.
constexpr int kChildHandedOver = 0, kChildNoAnswer = 3, kChildBecameRunning = 4, kChildFailed = 5;

// The launches a guard delivered, read on the test's thread.
class Launches {
 public:
  // The sink can run on another thread, so it locks, appends and wakes next; it captures this, so
  // a Launches must outlive every call of its sink.
  std::function<void(LaunchRequest)> sink() {
    return [this](LaunchRequest r) {
      std::lock_guard lock(mutex_);
      got_.push_back(std::move(r));
      changed_.notify_all();
    };
  }
  // Hands out each delivered request once in arrival order, taken_ counting those already
  // returned; std::nullopt after the wait with nothing new.
  std::optional<LaunchRequest> next(std::chrono::milliseconds wait = 10s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return taken_ < got_.size(); })) return std::nullopt;
    return got_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LaunchRequest> got_;
  size_t taken_ = 0;
};

// The claim sends an empty launch and may wait 20 s; on error or on a hand-over it records a
// failure and returns null, so callers only need ASSERT_TRUE.
std::unique_ptr<InstanceGuard> become_running(std::string_view id) {
  auto claim = claim_named_instance(id, {}, 20s);
  if (!claim) {
    ADD_FAILURE() << claim.error();
    return nullptr;
  }
  auto* guard = std::get_if<std::unique_ptr<InstanceGuard>>(&*claim);
  if (!guard) {
    ADD_FAILURE() << "did not become the running instance";
    return nullptr;
  }
  return std::move(*guard);
}

// True only when the claim succeeded, handed over, and got the expected answered flag; an error or
// becoming the running instance gives false.
bool handed_over(const Result<InstanceClaim, std::string>& claim, bool answered) {
  if (!claim) return false;
  auto* h = std::get_if<HandedOver>(&*claim);
  return h && h->answered == answered;
}

// The second launch: this executable started again with the identifier in
// the environment; it claims and ends with a code that says what it got.
TEST(HandOverChild, Launch) {
  const char* id = std::getenv(kChildVariable);
  // Without the variable a normal test run skips this test.
  if (!id) GTEST_SKIP() << "only as the second launch of NamedInstance tests";
  // The child hands over its own launch, its real arguments and working directory, which the
  // parent then compares.
  auto claim = claim_named_instance(id, current_launch(), 10s);
  // The error case is tested first because handed_over also returns false on error.
  int code = !claim                       ? kChildFailed
             : handed_over(claim, true)  ? kChildHandedOver
             : handed_over(claim, false) ? kChildNoAnswer
                                         : kChildBecameRunning;
  // _Exit ends at once with exactly this code, skipping the test framework's own ending, and it
  // does not flush stdio, hence the flush before it.
  std::fflush(nullptr);
  std::_Exit(code);
}

struct Child {
  HandleOwned process;
  int wait_for_exit(DWORD ms = 20000) {
    if (::WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
  }
};

// The variable is set only around CreateProcessW: the child inherits the environment at its
// creation, and clearing it afterwards keeps later children and tests unaffected.
Child start_second_launch(const std::string& id, const std::wstring& extra_args, const std::wstring& cwd) {
  ::SetEnvironmentVariableW(to_wide(kChildVariable).c_str(), to_wide(id).c_str());
  std::wstring program = running_executable_path();
  // The filter runs only the child test; it is also the first argument the child hands over, as
  // the expected list shows.
  std::wstring command = L"\"" + program + L"\" --gtest_filter=HandOverChild.Launch " + extra_args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(),
                                  &si, &pi);
  // The error is read before SetEnvironmentVariableW can overwrite it.
  DWORD error = ::GetLastError();
  ::SetEnvironmentVariableW(to_wide(kChildVariable).c_str(), nullptr);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << windows_error_text(error);
    // An empty Child has no process, which the caller's ASSERT_TRUE(child.process) catches.
    return {};
  }
  ::CloseHandle(pi.hThread);
  return {HandleOwned(pi.hProcess)};
}

// A folder of its own, with a blank and a non-ASCII letter in its name.
class ScratchDir {
 public:
  ScratchDir() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns n characters ending in a backslash, so the unique name is appended
    // directly.
    path_ = std::wstring(temp, n) + to_wide(unique_name("tavik hand\xC3\xA9over"));
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchDir() { ::RemoveDirectoryW(path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

TEST(NamedInstance, ASecondProcessHandsItsArgumentsAndDirectoryOver) {
  std::string id = unique_name("com.tavik.test");
  auto guard = become_running(id);
  ASSERT_TRUE(guard);
  ScratchDir dir;
  // A quoted argument with a blank stays one argument, and the quoted empty one must arrive as an
  // empty string.
  Child child = start_second_launch(id, L"--settings \"C:\\x y\" \u00e9\u65e5 \"\"", dir.path());
  ASSERT_TRUE(child.process);
  // A launch that arrives before the guard listens waits for it.
  std::this_thread::sleep_for(300ms);
  Launches launches;
  guard->listen(launches.sink());
  auto got = launches.next();
  ASSERT_TRUE(got) << "no hand-over arrived";
  EXPECT_EQ(got->args, (std::vector<std::string>{"--gtest_filter=HandOverChild.Launch", "--settings", "C:\\x y",
                                                 "\xC3\xA9\xE6\x97\xA5", ""}));
  EXPECT_EQ(got->cwd, to_utf8(dir.path()));
  // The child ends with kChildHandedOver only after its hand-over was answered.
  EXPECT_EQ(child.wait_for_exit(), kChildHandedOver);
}

TEST(NamedInstance, HandOversInTurnAndAfterAMalformedOne) {
  std::string id = unique_name("com.tavik.test");
  auto guard = become_running(id);
  ASSERT_TRUE(guard);
  Launches launches;
  guard->listen(launches.sink());

  // Garbage straight into the pipe: a length past the limit, then one that
  // ends without its bytes.
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  // The pipe name is built as id, a dot and the session id, with the prefix for local pipes;
  // WaitNamedPipeW below fails the test if the guard listens elsewhere.
  std::wstring pipe_name = L"\\\\.\\pipe\\" + to_wide(id) + L"." + std::to_wstring(session);
  for (std::string_view garbage : {std::string_view("\xff\xff\xff\x7f", 4), std::string_view("\x10\0\0\0ab", 6)}) {
    // Each garbage write uses its own connection, and the guard must keep serving after both.
    ASSERT_TRUE(::WaitNamedPipeW(pipe_name.c_str(), 5000));
    HandleOwned pipe(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    ASSERT_TRUE(pipe) << windows_error_text(::GetLastError());
    DWORD written = 0;
    ::WriteFile(pipe.get(), garbage.data(), static_cast<DWORD>(garbage.size()), &written, nullptr);
  }

  // Three well-formed claims then follow, each answered and delivered intact, one at a time.
  for (int i = 0; i < 3; ++i) {
    LaunchRequest second{{fmt::format("--n={}", i), "two words"}, "C:\\somewhere else"};
    auto claim = claim_named_instance(id, second, 20s);
    ASSERT_TRUE(handed_over(claim, true)) << i;
    auto got = launches.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, second);
  }
}

TEST(NamedInstance, WithNoAnswerTheWaitEnds) {
  std::string id = unique_name("com.tavik.test");
  // Without listen no answer comes, so the claim must wait its whole 400 ms and then report an
  // unanswered hand-over.
  auto guard = become_running(id);  // never listens
  ASSERT_TRUE(guard);
  auto start = Clock::now();
  auto claim = claim_named_instance(id, {{"x"}, "C:\\"}, 400ms);
  auto took = Clock::now() - start;
  EXPECT_TRUE(handed_over(claim, false));
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 10s);
}

TEST(NamedInstance, AReleasedGuardFreesTheName) {
  std::string id = unique_name("com.tavik.test");
  // Both a silent guard and a listening one must free the name when destroyed; the final claim
  // shows it.
  for (bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "listening" : "not listening");
    auto guard = become_running(id);
    ASSERT_TRUE(guard);
    Launches launches;
    if (listening) guard->listen(launches.sink());
    // The guard is reset before launches goes out of scope, so its sink is never called on a
    // destroyed Launches.
    guard.reset();
  }
  EXPECT_TRUE(become_running(id));
}

TEST(NamedInstance, IdentifiersThatCannotNameALock) {
  // An empty identifier, path separators and a line break cannot name the lock, so the claim
  // fails.
  for (std::string_view id : {"", "com\\tavik", "com/tavik", "com.tavik\n"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(claim_named_instance(id, {}, 100ms));
  }
}

TEST(NamedInstance, LaunchBytesRoundTripAndMalformedOnesAreRefused) {
  // Empty arguments and directory, then an empty argument, one with a blank and one in UTF-8.
  const LaunchRequest requests[] = {{{}, ""}, {{"", "a b", "\xC3\xA9"}, "C:\\x"}};
  for (const auto& r : requests) {
    std::string bytes = encode_launch(r);
    ASSERT_GE(bytes.size(), 4u);
    // The 4-byte prefix counts the bytes after it; only its two low bytes are read, enough for
    // these short encodings.
    uint32_t length = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8;
    EXPECT_EQ(length, bytes.size() - 4);
    EXPECT_EQ(decode_launch_request(std::string_view(bytes).substr(4)), r);
  }
  // An empty input, the header text alone, a differing header and one cut short must all be
  // refused.
  for (std::string_view bad : {std::string_view(""), std::string_view("tavik-launch-1", 14),
                               std::string_view("tavik-launch-2\0C:\\\0", 19), std::string_view("tavik-launch-1\0C:", 17)}) {
    EXPECT_FALSE(decode_launch_request(bad)) << bad;
  }
}

// ---- the executable's resources -------------------------------------------

std::span<const uint8_t> resource_bytes(const wchar_t* type, int id) {
  // A null module means the running executable; a missing resource gives an empty span.
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  return {static_cast<const uint8_t*>(::LockResource(loaded)), ::SizeofResource(nullptr, found)};
}

TEST(Resources, IconGroupHoldsTheSixPngImages) {
  auto group = resource_bytes(RT_GROUP_ICON, 32512);
  ASSERT_GE(group.size(), 6u) << "no icon group 32512";
  // Reads a little-endian 16-bit value, as the icon group header stores it.
  auto word = [&](size_t at) { return static_cast<unsigned>(group[at] | group[at + 1] << 8); };
  unsigned count = word(4);
  // A 6-byte header and 14 bytes per entry: six images make 90 bytes.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    size_t entry = 6 + 14 * i;
    // A width byte of 0 stands for 256 in an icon directory.
    sizes.push_back(group[entry] == 0 ? 256 : group[entry]);
    EXPECT_EQ(word(entry + 6), 32u) << "32 bits per pixel";
    // The 16-bit value at offset 12 of an entry is the id of the icon resource holding the image.
    auto image = resource_bytes(RT_ICON, static_cast<int>(word(entry + 12)));
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "\x89PNG\r\n\x1a\n") << "stored as PNG";
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 256}));
}

std::vector<uint8_t> source_file(const std::string& relative) {
  // The source tree is a Unix path, which Wine shows as drive Z:.
  std::ifstream in("Z:" TAVIK_SOURCE_DIR "/" + relative, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the size check then reports.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Resources, DefaultWindowIconIsTheProgramIconAtTheSystemSize) {
  // The expected pixels below fit only a 32-pixel system icon size.
  ASSERT_EQ(::GetSystemMetrics(SM_CXICON), 32);
  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // The 32-pixel image of the group, drawn by the same script as these raw pixels.
  auto expected = source_file("icons/tray-32x32.rgba");
  // 32 by 32 pixels at 4 bytes each make 4096 bytes.
  ASSERT_EQ(expected.size(), 4096u);
  EXPECT_EQ(icon->rgba, expected);
}

TEST(Resources, EachSizeOfTheGroupLoads) {
  for (int size : {16, 24, 32, 48, 64, 256}) {
    SCOPED_TRACE(size);
    // Each size must be served by its own image: the colour bitmap has to match the asked size
    // exactly.
    IconOwned icon(static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    // GetIconInfo hands over both bitmaps, so they are owned here to be deleted; a monochrome icon
    // would have no colour bitmap.
    BitmapOwned colour(info.hbmColor), mask(info.hbmMask);
    ASSERT_TRUE(colour) << "a colour icon";
    BITMAP bitmap{};
    ASSERT_TRUE(::GetObjectW(colour.get(), sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
  }
}

std::wstring version_text(const std::vector<BYTE>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  // The strings are looked up under language 0000 and code page 04B0, the pair the Translation
  // check below asserts.
  std::wstring path = std::wstring(L"\\StringFileInfo\\000004B0\\") + name;
  if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return L"(none)";
  // length may count the terminating zero, which is dropped; a missing string gives "(none)" so a
  // mismatch prints readably.
  return std::wstring(value, length && value[length - 1] == 0 ? length - 1 : length);
}

TEST(Resources, VersionBlockRepeatsTheIdentity) {
  std::wstring program = running_executable_path();
  DWORD unused = 0;
  DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

  EXPECT_EQ(version_text(block, L"ProductVersion"), to_wide(kAppVersion));
  EXPECT_EQ(version_text(block, L"FileVersion"), to_wide(kAppVersion));
  EXPECT_EQ(version_text(block, L"ProductName"), to_wide(kProductName));
  EXPECT_EQ(version_text(block, L"FileDescription"), L"Tavik");
  EXPECT_EQ(version_text(block, L"CompanyName"), L"tavik");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 1u);

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
  // One translation pair of two WORD values takes 4 bytes.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000) << "language neutral";
  EXPECT_EQ(translation[1], 0x04B0) << "Unicode";
}

TEST(Resources, ManifestIsInForce) {
  // Only the presence of each listed piece in the manifest text is checked, not its structure.
  auto manifest = resource_bytes(RT_MANIFEST, 1);
  std::string text(manifest.begin(), manifest.end());
  for (const char* part : {"Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df", "asInvoker",
                           "PerMonitorV2", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // GetACP shows the manifest is applied to the running process, not merely stored.
  EXPECT_EQ(::GetACP(), 65001u) << "activeCodePage UTF-8";
}

}  // namespace
}  // namespace tavik::platform
