// The Windows side of FileHolder: starts tavik_test_file_holder.exe with its
// standard input and output on pipes of this process.
#include <windows.h>

#include "support/file_holder.h"

#include <string>

namespace tavik::test {

// Failures are left in error_ rather than thrown; on success the holder has written 'h' and keeps
// the file until release() or its own timer. An absent hold_for is passed as 0, which makes the
// holder wait for its standard input to end.
FileHolder::FileHolder(const std::filesystem::path& file, Way way, std::optional<std::chrono::milliseconds> hold_for) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
    error_ = "no pipe";
    return;
  }
  if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
    error_ = "no pipe";
    CloseHandle(out_read);
    CloseHandle(out_write);
    return;
  }
  to_holder_ = in_write;
  // The parent's ends must not be inherited: a child holding the write end of its own input would
  // never see that input end.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + std::filesystem::path(TAVIK_FILE_HOLDER_PROGRAM).wstring() + L"\" \"" +
                         file.wstring() + L"\" " + (way == Way::ShareDelete ? L"delete" : way == Way::ShareNothing ? L"nothing" : L"lock") + L" " +
                         std::to_wstring(hold_for ? hold_for->count() : 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // Closing the child's ends here lets ReadFile see end of file if the holder exits before writing
  // its status.
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (!started) {
    error_ = "cannot start the holder: error " + std::to_string(GetLastError());
    CloseHandle(out_read);
    return;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  char status = 0;
  DWORD n = 0;
  // Blocks until the holder writes its status byte or exits.
  if (!ReadFile(out_read, &status, 1, &n, nullptr) || n != 1) {
    error_ = "the holder ended before it held the file";
  } else if (status != 'h') {
    error_ = "the holder could not open the file";
  }
  CloseHandle(out_read);
}

void FileHolder::release() {
  // Closing the input pipe ends a holder that waits for it; the wait then allows 30 s before
  // terminating. Handles are cleared, so a second call does nothing.
  if (to_holder_) CloseHandle(to_holder_);
  to_holder_ = nullptr;
  if (process_) {
    if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  process_ = nullptr;
}

FileHolder::~FileHolder() { release(); }

}  // namespace tavik::test
