#include "unix_http_server.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/windows/wide.h"

namespace tavik::test {

namespace {

bool start_unix(const std::string& command_line, platform::HandleOwned& process) {
  std::wstring line = platform::to_wide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  process.reset(pi.hProcess);
  return true;
}

// The Unix path of a Windows path, from Wine's own export (a Unix program
// is given Unix paths).
std::string unix_path(const std::wstring& windows_path) {
  using ToUnix = char* (*)(const wchar_t*);
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(found));
  if (!to_unix) return {};
  char* raw = to_unix(windows_path.c_str());
  if (!raw) return {};
  std::string out(raw);
  HeapFree(GetProcessHeap(), 0, raw);
  return out;
}

}  // namespace

bool run_unix(const std::string& command_line, unsigned wait_ms) {
  platform::HandleOwned process;
  if (!start_unix(command_line, process)) return false;
  return WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0;
}

UnixHttpServer::UnixHttpServer() {
  wchar_t dir[MAX_PATH + 1] = {};
  wchar_t file[MAX_PATH + 1] = {};
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"srv", 0, file)) {
    ADD_FAILURE() << "no temporary file (error " << GetLastError() << ")";
    return;
  }
  DeleteFileW(file);  // the server writes it whole, by a rename, once it listens
  std::string ports_file = unix_path(file);
  if (ports_file.empty()) {
    ADD_FAILURE() << "not running under Wine: no Unix path for the server's file";
    return;
  }
  std::string script = std::string(TAVIK_SOURCE_DIR) + "/tests/platform/windows/http_test_server.py";
  if (!start_unix("/usr/bin/python3 " + script + " " + ports_file, process_)) {
    ADD_FAILURE() << "cannot start " << script << " (error " << GetLastError() << ")";
    return;
  }
  std::string line;
  for (int i = 0; i < 400 && line.empty(); ++i) {
    std::ifstream in(file);
    if (!in || !std::getline(in, line)) Sleep(50);
  }
  DeleteFileW(file);
  std::istringstream words(line);
  std::string tag;
  int port = 0, other = 0, queue = 0;
  words >> tag >> port >> other >> queue >> unix_pid_;
  if (tag != "PORTS" || port <= 0 || other <= 0 || queue <= 0) {
    ADD_FAILURE() << "the test server did not start: \"" << line << "\"";
    return;
  }
  port_ = static_cast<uint16_t>(port);
  other_port_ = static_cast<uint16_t>(other);
  full_queue_port_ = static_cast<uint16_t>(queue);
}

UnixHttpServer::~UnixHttpServer() {
  if (unix_pid_ > 0) run_unix("/bin/kill -9 " + std::to_string(unix_pid_), 5000);
  if (process_) WaitForSingleObject(process_.get(), 5000);
}

std::string UnixHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string UnixHttpServer::other_url() const { return "http://127.0.0.1:" + std::to_string(other_port_); }

}  // namespace tavik::test
