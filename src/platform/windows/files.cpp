#include <windows.h>

#include "platform/files.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/windows/owners.h"
#include "platform/windows/text.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

Result<DWORD, IoError> attributes(const fs::path& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Err(last_io_error());
  return attrs;
}

}  // namespace

Result<std::string, IoError> read_file(const fs::path& path, size_t max_bytes) {
  // Look before opening: opening a device or a pipe does something by itself.
  auto attrs = attributes(path);
  if (!attrs) return Err(std::move(attrs).error());
  if (*attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Err(IoError::text("not a regular file"));
  // Others may read and replace it meanwhile (a save is a move over it).
  HandleOwned file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Err(last_io_error());
  // A named pipe or a console may have taken the name since.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Err(IoError::text("not a regular file"));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return Err(last_io_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Err(IoError::text("not a regular file"));
  auto too_big = [max_bytes] { return IoError::text(fmt::format("larger than {} bytes", max_bytes)); };
  uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return Err(too_big());
  std::string out;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return Err(last_io_error());
    if (n == 0) break;
    out.append(buf, n);
    // The file may grow while it is read.
    if (out.size() > max_bytes) return Err(too_big());
  }
  return out;
}

Result<void, IoError> create_private_dirs(const fs::path& dir) {
  // A folder under the user's profile inherits its access list, which keeps
  // other users out: there is no mode to set here.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Err(io_error_from_win32(ERROR_DIRECTORY));
      break;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Err(io_error_from_win32(error));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return Err(last_io_error());
  }
  return {};
}

bool is_symbolic_link(const fs::path& path) {
  // The attributes and reparse tag of the name itself, not of what it leads to.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

fs::path file_to_replace(const fs::path& path) {
  if (!is_symbolic_link(path)) return path;
  // Opening follows the whole chain of links; the handle names where it ends.
  HandleOwned file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return path;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return path;
  }
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (n == 0) return path;
    if (n < final_path.size()) {
      final_path.resize(n);
      return fs::path(final_path);
    }
    final_path.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

Result<Replaced, IoError> replace_file_atomically(const fs::path& target, const fs::path& tmp, std::string_view bytes) {
  // A leftover of an interrupted save goes, unless another program holds it
  // open (a scanner): a plain delete would then leave it pending until that
  // program lets go, and a pending file can neither be written for this save
  // nor replaced by the next one. A held leftover is truncated below instead.
  // Absence is fine.
  HandleOwned leftover(CreateFileW(tmp.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  leftover.reset();  // deleted as it closes
  // Shared as any file: a scanner or an indexer may look at it meanwhile,
  // and the move below renames it while it is open.
  HandleOwned file(CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Err(last_io_error());
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) return Err(last_io_error());
    if (n == 0) return Err(IoError::text("failed to write whole buffer"));
    done += n;
  }
  if (!FlushFileBuffers(file.get())) return Err(last_io_error());
  // One step, and the move itself on disk before the call returns. The file
  // is closed after the move, whatever its outcome.
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Err(last_io_error());
  }
  return Replaced{};
}

Result<void, IoError> remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return Err(last_io_error());
  return {};
}

Result<void, IoError> rename_file(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Err(last_io_error());
  return {};
}

}  // namespace tavik::platform
