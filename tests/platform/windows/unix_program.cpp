/*
 * Launches command lines with CreateProcessW, which under Wine can run Unix programs, and keeps a
 * process handle only when it checks out as the child's.
 */
#include "unix_program.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace tavik::test {

bool start_unix(const std::string& command_line, platform::HandleOwned& process) {
  std::wstring line = platform::to_wide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // A handle is the child's when it names the child's id.
  if (pi.dwThreadId != 0 && GetThreadId(pi.hThread) == pi.dwThreadId) CloseHandle(pi.hThread);
  // A handle whose process id does not match is dropped without being closed, leaving process
  // empty.
  process.reset(pi.dwProcessId != 0 && GetProcessId(pi.hProcess) == pi.dwProcessId ? pi.hProcess : nullptr);
  return true;
}

bool run_unix(const std::string& command_line, unsigned wait_ms) {
  platform::HandleOwned process;
  if (!start_unix(command_line, process)) return false;
  // With no handle there is nothing to wait on, so a program that started counts as having ended.
  return !process || WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0;
}

}  // namespace tavik::test
