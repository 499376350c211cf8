#include <windows.h>

#include "platform/files.h"

#include <cstdint>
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

fs::path file_to_replace(const fs::path& path) {
  // A loop of links, or one too long, is left to the replace itself.
  constexpr int kMaxLinks = 40;
  fs::path at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(at, ec);
    if (ec) return path;
    if (fs::is_regular_file(st)) return at;
    if (!fs::is_symlink(st)) return path;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

Result<Replaced, IoError> replace_file_atomically(const fs::path& target, const fs::path& tmp, std::string_view bytes) {
  DeleteFileW(tmp.c_str());  // a leftover of an interrupted save; absence is fine
  // Nobody else may open the new file until it has taken the target's place.
  HandleOwned file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  file.reset();  // a file cannot be moved while it is open without sharing
  // One step, and the move itself on disk before the call returns.
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Err(last_io_error());
  }
  return Replaced{};
}

Result<void, IoError> remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return Err(last_io_error());
  return {};
}

}  // namespace tavik::platform
