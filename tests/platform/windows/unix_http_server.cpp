/*
 * Starts the Python loopback test server as a Unix program under Wine and learns its ports from a
 * file the server writes. The constructor takes a fresh temporary file name, converts it to a Unix
 * path through Wine's own export and launches the script with that path, plus a TLS folder when
 * asked. It then polls the file for one line of the form "PORTS port other queue pid tls_port".
 * Every failure is reported with ADD_FAILURE and returns before port_ is set, so started() stays
 * false. The destructor kills the Unix process by the pid from that line, waits on the handle if
 * there is one and removes the TLS folder.
 */
#include "unix_http_server.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/windows/wide.h"
#include "unix_program.h"

namespace tavik::test {

namespace {

// The Unix path of a Windows path, from Wine's own export (a Unix program
// is given Unix paths).
std::string unix_path(const std::wstring& windows_path) {
  using ToUnix = char* (*)(const wchar_t*);
  // The export is looked up by name in kernel32; when it is not there the pointer is null and an
  // empty string comes back, which the constructor reports as not running under Wine.
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(found));
  if (!to_unix) return {};
  char* raw = to_unix(windows_path.c_str());
  if (!raw) return {};
  std::string out(raw);
  // The text is copied into out first, then handed back to the process heap.
  HeapFree(GetProcessHeap(), 0, raw);
  return out;
}

}  // namespace

UnixHttpServer::UnixHttpServer(bool tls) {
  wchar_t dir[MAX_PATH + 1] = {};
  wchar_t file[MAX_PATH + 1] = {};
  // With 0 as the unique number GetTempFileNameW creates the file, so the name is taken before it
  // is deleted below.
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
  std::string script = std::string(TAVIK_SOURCE_DIR) + "/tests/support/http_test_server.py";
  std::string command = "/usr/bin/python3 " + script + " " + ports_file;
  // The test authority's files, in a folder beside the ports file.
  std::wstring tls_dir = std::wstring(file) + L".tls";
  if (tls) {
    // tls_dir_ is set only when this call made the folder, so the destructor never removes a
    // folder it did not create.
    if (CreateDirectoryW(tls_dir.c_str(), nullptr)) tls_dir_ = tls_dir;
    if (tls_dir_.empty()) {
      ADD_FAILURE() << "no folder for the test authority (error " << GetLastError() << ")";
      return;
    }
    command += " --tls " + unix_path(tls_dir);
  }
  if (!start_unix(command, process_)) {
    ADD_FAILURE() << "cannot start " << script << " (error " << GetLastError() << ")";
    return;
  }
  // Making the test authority's keys takes a few seconds on a busy machine.
  std::string line;
  // At most 1200 tries with 50 ms sleeps after each failed read, about a minute; on timeout line
  // stays empty and fails the tag check below.
  for (int i = 0; i < 1200 && line.empty(); ++i) {
    std::ifstream in(file);
    if (!in || !std::getline(in, line)) Sleep(50);
  }
  DeleteFileW(file);
  std::istringstream words(line);
  std::string tag;
  int port = 0, other = 0, queue = 0, tls_port = 0;
  // Fields the line lacks leave their variables at zero, so a line without a TLS port passes only
  // when tls is false, and a missing pid leaves unix_pid_ at 0 so the destructor kills nothing.
  words >> tag >> port >> other >> queue >> unix_pid_ >> tls_port;
  if (tag != "PORTS" || port <= 0 || other <= 0 || queue <= 0 || (tls && tls_port <= 0)) {
    ADD_FAILURE() << "the test server did not start: \"" << line << "\"";
    return;
  }
  if (tls) {
    std::ifstream der(std::filesystem::path(tls_dir) / "ca.der", std::ios::binary);
    // Reads ca.der whole; a missing file gives an empty string.
    authority_der_.assign(std::istreambuf_iterator<char>(der), std::istreambuf_iterator<char>());
    if (authority_der_.empty()) ADD_FAILURE() << "the test server wrote no authority";
  }
  // The ports are stored last, so port_ is nonzero only when every check above passed.
  port_ = static_cast<uint16_t>(port);
  other_port_ = static_cast<uint16_t>(other);
  full_queue_port_ = static_cast<uint16_t>(queue);
  tls_port_ = static_cast<uint16_t>(tls_port);
}

UnixHttpServer::~UnixHttpServer() {
  // run_unix waits up to 5 seconds for kill itself to end.
  if (unix_pid_ > 0) run_unix("/bin/kill -9 " + std::to_string(unix_pid_), 5000);
  if (process_) WaitForSingleObject(process_.get(), 5000);
  std::error_code ignored;
  // The error_code overload reports removal failures through ignored instead of throwing from the
  // destructor.
  if (!tls_dir_.empty()) std::filesystem::remove_all(tls_dir_, ignored);
}

std::string UnixHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string UnixHttpServer::other_url() const { return "http://127.0.0.1:" + std::to_string(other_port_); }
// Wine's certificate check matches a DNS name, not an IP address.
std::string UnixHttpServer::https_url() const { return "https://localhost:" + std::to_string(tls_port_); }

}  // namespace tavik::test
