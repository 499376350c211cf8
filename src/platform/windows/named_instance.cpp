#include "platform/windows/named_instance.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/fatal.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/shared/launch_request_format.h"
#include "platform/windows/facilities.h"
#include "platform/windows/log_targets.h"
#include "platform/windows/owners.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kMaxRequestBytes = 1 << 20;
constexpr char kAck = 'k';
// A launcher sends its whole request right after connecting; one that has
// not within this time is dropped, so that it cannot keep the next waiting.
constexpr auto kRequestDeadline = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

DWORD ms_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 1 << 30));
}

// The user of a process, as a copy of its token's SID.
Result<std::vector<BYTE>, std::string> process_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return Err(windows_error_text(::GetLastError()));
  HandleOwned token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) {
    return Err(windows_error_text(::GetLastError()));
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  std::vector<BYTE> copy(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return Err(windows_error_text(::GetLastError()));
  return copy;
}

bool process_is_same_user(ULONG pid) {
  HandleOwned process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto theirs = process_user(process.get());
  auto ours = process_user(::GetCurrentProcess());
  return theirs && ours && ::EqualSid(theirs->data(), ours->data());
}

// A security descriptor whose list grants this user alone all access.
class OwnUserOnly {
 public:
  static Result<std::unique_ptr<OwnUserOnly>, std::string> make() {
    auto user = process_user(::GetCurrentProcess());
    if (!user) return Err(std::move(user).error());
    auto s = std::unique_ptr<OwnUserOnly>(new OwnUserOnly);
    s->sid_ = std::move(*user);
    s->acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + s->sid_.size());
    auto* acl = reinterpret_cast<ACL*>(s->acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(s->acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, s->sid_.data()) ||
        !::InitializeSecurityDescriptor(&s->descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&s->descriptor_, TRUE, acl, FALSE)) {
      return Err(windows_error_text(::GetLastError()));
    }
    s->attributes_ = {sizeof(SECURITY_ATTRIBUTES), &s->descriptor_, FALSE};
    return s;
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  OwnUserOnly() = default;
  std::vector<BYTE> sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

enum class Io { Done, Failed, TimedOut, Stopped };

// Waits for an overlapped read or write that has been started; one that
// does not end by the deadline (or before `stop` is set) is cancelled.
Io finish_io(HANDLE file, OVERLAPPED& ov, BOOL started, DWORD& transferred, Clock::time_point deadline,
             HANDLE stop = nullptr) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return Io::Failed;
  HANDLE events[2] = {ov.hEvent, stop};
  DWORD count = stop ? 2 : 1;
  DWORD woke = ::WaitForMultipleObjects(count, events, FALSE, deadline == Clock::time_point::max() ? INFINITE
                                                                                                    : ms_until(deadline));
  if (woke == WAIT_OBJECT_0) return ::GetOverlappedResult(file, &ov, &transferred, FALSE) ? Io::Done : Io::Failed;
  // The OVERLAPPED lives on the caller's stack: wait until the cancel is through.
  ::CancelIoEx(file, &ov);
  ::GetOverlappedResult(file, &ov, &transferred, TRUE);
  return woke == WAIT_OBJECT_0 + 1 ? Io::Stopped : Io::TimedOut;
}

bool read_exact(HANDLE file, HANDLE event, char* data, size_t size, Clock::time_point deadline, HANDLE stop = nullptr) {
  while (size > 0) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 64 * 1024));
    BOOL started = ::ReadFile(file, data, chunk, nullptr, &ov);
    if (finish_io(file, ov, started, n, deadline, stop) != Io::Done || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool write_all(HANDLE file, HANDLE event, std::string_view bytes, Clock::time_point deadline, HANDLE stop = nullptr) {
  while (!bytes.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 64 * 1024));
    BOOL started = ::WriteFile(file, bytes.data(), chunk, nullptr, &ov);
    if (finish_io(file, ov, started, n, deadline, stop) != Io::Done || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

HandleOwned new_event() {
  HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!e) stop_program("cannot create an event for the single-instance guard");
  return HandleOwned(e);
}

class PipeGuard final : public InstanceGuard {
 public:
  PipeGuard(HandleOwned mutex, HandleOwned pipe)
      : mutex_(std::move(mutex)), pipe_(std::move(pipe)), stop_(new_event()), io_event_(new_event()) {}

  ~PipeGuard() override {
    if (thread_.joinable()) {
      ::SetEvent(stop_.get());
      thread_.join();
    }
  }

  void listen(std::function<void(LaunchRequest)> on_launch) override {
    if (thread_.joinable()) return;
    try {
      thread_ = std::thread([this, cb = std::move(on_launch)] { serve(cb); });
    } catch (...) {
      stop_program("failed to spawn thread tavik-instance");
    }
  }

 private:
  // One launcher at a time: the others wait for the pipe (each is served
  // within kRequestDeadline).
  void serve(const std::function<void(LaunchRequest)>& on_launch) {
    HANDLE pipe = pipe_.get();
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = io_event_.get();
      ::ResetEvent(ov.hEvent);
      BOOL started = ::ConnectNamedPipe(pipe, &ov);
      DWORD error = ::GetLastError();
      bool connected = started || error == ERROR_PIPE_CONNECTED;
      if (!connected && error == ERROR_IO_PENDING) {
        DWORD unused = 0;
        Io io = finish_io(pipe, ov, FALSE, unused, Clock::time_point::max(), stop_.get());
        if (io == Io::Stopped) return;
        connected = io == Io::Done;
        if (!connected) error = ::GetLastError();
      }
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      if (connected) {
        try {
          serve_one(pipe, on_launch);
        } catch (...) {
          log::error(kInstanceLog, "a second launch could not be handled: {}", current_exception_text());
        }
      } else if (error != ERROR_NO_DATA) {
        // ERROR_NO_DATA: a launcher that connected and left before it was
        // served. Anything else is logged, and the pipe is offered again
        // after a pause, so that a lasting failure does not spin.
        log::warn(kInstanceLog, "the single-instance pipe failed: {}", windows_error_text(error));
        if (::WaitForSingleObject(stop_.get(), 200) == WAIT_OBJECT_0) return;
      }
      ::DisconnectNamedPipe(pipe);
    }
  }

  void serve_one(HANDLE pipe, const std::function<void(LaunchRequest)>& on_launch) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &pid) || !process_is_same_user(pid)) {
      log::warn(kInstanceLog, "refused a hand-over from another user");
      return;
    }
    auto deadline = Clock::now() + kRequestDeadline;
    HANDLE event = io_event_.get();
    unsigned char length_bytes[4];
    if (!read_exact(pipe, event, reinterpret_cast<char*>(length_bytes), 4, deadline, stop_.get())) return;
    uint32_t length = length_bytes[0] | length_bytes[1] << 8 | length_bytes[2] << 16 | uint32_t(length_bytes[3]) << 24;
    if (length > kMaxRequestBytes) {
      log::warn(kInstanceLog, "ignored a malformed hand-over");
      return;
    }
    std::string body(length, '\0');
    if (!read_exact(pipe, event, body.data(), body.size(), deadline, stop_.get())) return;
    auto request = decode_launch_request(body);
    if (!request) {
      log::warn(kInstanceLog, "ignored a malformed hand-over");
      return;
    }
    on_launch(std::move(*request));
    if (!write_all(pipe, event, std::string_view(&kAck, 1), deadline, stop_.get())) return;
    // Disconnecting drops what the launcher has not read yet: wait for it to
    // close its end after reading the answer.
    char extra = 0;
    read_exact(pipe, event, &extra, 1, Clock::now() + kRequestDeadline, stop_.get());
  }

  HandleOwned mutex_;  // held for the life of the guard: its existence is the claim
  HandleOwned pipe_;
  HandleOwned stop_;
  HandleOwned io_event_;
  std::thread thread_;
};

enum class HandOver { Delivered, NotListening, NoAnswer };

Result<HandOver, std::string> hand_over(const std::wstring& pipe_name, const LaunchRequest& self,
                                        Clock::time_point deadline) {
  HandleOwned pipe;
  for (;;) {
    // Identification only: a server may learn who we are, never act as us.
    HANDLE h = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      pipe.reset(h);
      break;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return HandOver::NotListening;
    if (error != ERROR_PIPE_BUSY) {
      return Err(fmt::format("cannot reach the running instance at {}: {}", to_utf8(pipe_name),
                             windows_error_text(error)));
    }
    // Another launcher is being served.
    DWORD left = ms_until(deadline);
    if (left == 0) return HandOver::NoAnswer;
    if (!::WaitNamedPipeW(pipe_name.c_str(), std::min<DWORD>(left, 500))) {
      std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
  }
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !process_is_same_user(server)) {
    return Err(fmt::format("the running instance at {} belongs to another user", to_utf8(pipe_name)));
  }
  // The running instance is about to show a window: let it take the foreground.
  ::AllowSetForegroundWindow(server);
  HandleOwned event = new_event();
  if (!write_all(pipe.get(), event.get(), encode_launch(self), deadline)) return HandOver::NoAnswer;
  char ack = 0;
  if (!read_exact(pipe.get(), event.get(), &ack, 1, deadline)) return HandOver::NoAnswer;
  return ack == kAck ? HandOver::Delivered : HandOver::NoAnswer;
}

bool valid_identifier(std::string_view id) {
  return !id.empty() && id.size() <= 200 && id.find_first_of("\\/") == std::string_view::npos &&
         std::none_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string encode_launch(const LaunchRequest& r) {
  std::string body = encode_launch_request(r);
  auto n = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n >> 16 & 0xFF),
                  static_cast<char>(n >> 24 & 0xFF)};
  return out + body;
}

LaunchRequest current_launch() {
  LaunchRequest r;
  int argc = 0;
  LocalOwned argv_owner(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  auto** argv = static_cast<wchar_t**>(argv_owner.get());
  for (int i = 1; argv && i < argc; ++i) r.args.push_back(to_utf8(argv[i]));
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n) cwd.resize(::GetCurrentDirectoryW(n, cwd.data()));
  r.cwd = to_utf8(cwd);
  return r;
}

Result<InstanceClaim, std::string> claim_named_instance(std::string_view identifier, const LaunchRequest& self,
                                                        std::chrono::milliseconds wait) {
  if (!valid_identifier(identifier)) return Err(fmt::format("\"{}\" cannot name a single-instance lock", identifier));
  std::wstring mutex_name = L"Local\\" + to_wide(identifier);
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  std::wstring pipe_name = L"\\\\.\\pipe\\" + to_wide(identifier) + L"." + std::to_wstring(session);

  auto deadline = Clock::now() + wait;
  for (;;) {
    HandleOwned mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    DWORD error = ::GetLastError();
    if (!mutex) return Err(fmt::format("cannot make the mutex {}: {}", to_utf8(mutex_name), windows_error_text(error)));
    if (error != ERROR_ALREADY_EXISTS) {
      auto security = OwnUserOnly::make();
      if (!security) return Err(fmt::format("cannot keep {} to this user: {}", to_utf8(pipe_name), security.error()));
      // The first instance of the name: one that exists already is another
      // program's, which must not receive our launches.
      HANDLE pipe = ::CreateNamedPipeW(
          pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 64 * 1024, 0,
          (*security)->attributes());
      if (pipe == INVALID_HANDLE_VALUE) {
        return Err(fmt::format("cannot serve second launches on {}: {}", to_utf8(pipe_name),
                               windows_error_text(::GetLastError())));
      }
      // The system keeps its own copy of the pipe's security descriptor.
      return InstanceClaim(std::make_unique<PipeGuard>(std::move(mutex), HandleOwned(pipe)));
    }
    auto handed = hand_over(pipe_name, self, deadline);
    if (!handed) return Err(std::move(handed).error());
    if (*handed == HandOver::Delivered) return InstanceClaim(HandedOver{true});
    if (*handed == HandOver::NoAnswer || Clock::now() >= deadline) return InstanceClaim(HandedOver{false});
    // The running instance has made its mutex but not its pipe yet, or has
    // just ended: let go of the mutex and try both again.
    mutex.reset();
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace tavik::platform
