#include <windows.h>

#include "platform/setup_files.h"

#include "platform/windows/owners.h"
#include "platform/windows/text.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

// One argument as the C runtime's command-line parser reads it back:
// quoted when needed, backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

fs::path temp_directory() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buf, n));
}

Result<void, IoError> create_private_dir(const fs::path& dir) {
  // Inside the user's own temporary folder the inherited access list keeps
  // other users out; an existing folder is refused, as everywhere.
  if (!CreateDirectoryW(dir.c_str(), nullptr)) return Err(last_io_error());
  return {};
}

Result<void, IoError> copy_file_exclusively(const fs::path& from, const fs::path& to) {
  // Fails on anything at `to`, a link included, and copies a link at `to`'s
  // place never through it.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    return Err(last_io_error());
  }
  return {};
}

Result<void, IoError> remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return Err(IoError::text(ec.message()));
  return {};
}

Result<ProgramEnd, IoError> run_program(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  for (const auto& a : args) append_argument(line, to_wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    return Err(last_io_error());
  }
  HandleOwned process(info.hProcess);
  HandleOwned thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return Err(last_io_error());
  return ProgramEnd{false, static_cast<int32_t>(code)};
}

}  // namespace tavik::platform
