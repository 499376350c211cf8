#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

Result<void, IoError> fsync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(IoError::os(errno));
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (rc != 0) return Err(IoError::os(saved));
  return {};
}

// A regular file that cannot be opened or read without waiting is held by
// another program.
IoError in_use_or_not(int code) {
  IoError error = IoError::os(code);
  if (code == EWOULDBLOCK) return std::move(error).held();
  return error;
}

}  // namespace

Result<std::string, IoError> read_file(const fs::path& path, size_t max_bytes) {
  // Look before opening: opening some devices does something by itself.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Err(IoError::os(errno));
  if (!S_ISREG(st.st_mode)) return Err(IoError::text("not a regular file"));
  // Without blocking, in case a FIFO took the file's place since. A file
  // under another program's lease (a file server's) is refused the same way
  // until that program lets go.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err(in_use_or_not(errno));
  auto fail = [fd](IoError e) -> Result<std::string, IoError> {
    ::close(fd);
    return Err(std::move(e));
  };
  if (::fstat(fd, &st) != 0) return fail(IoError::os(errno));
  if (!S_ISREG(st.st_mode)) return fail(IoError::text("not a regular file"));
  auto too_big = [max_bytes] { return IoError::text(fmt::format("larger than {} bytes", max_bytes)); };
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) return fail(too_big());
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(in_use_or_not(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (out.size() > max_bytes) return fail(too_big());
  }
  ::close(fd);
  return out;
}

Result<void, IoError> create_private_dirs(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Err(IoError::os(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return Err(IoError::os(errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Err(IoError::os(errno));
    // mkdir's mode is filtered by the umask; set it outright.
    if (::chmod(it->c_str(), 0700) != 0) return Err(IoError::os(errno));
  }
  return {};
}

Result<Replaced, IoError> replace_file_atomically(const fs::path& target, const fs::path& tmp, std::string_view bytes) {
  ::unlink(tmp.c_str());  // a leftover of an interrupted save; absence is fine
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(IoError::os(errno));
  auto fail = [fd](IoError e) -> Result<Replaced, IoError> {
    ::close(fd);
    return Err(std::move(e));
  };
  // The creation mode is filtered by the umask too.
  if (::fchmod(fd, 0600) != 0) return fail(IoError::os(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::os(errno));
    }
    if (n == 0) return fail(IoError::text("failed to write whole buffer"));
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(IoError::os(errno));
  int rc = ::rename(tmp.c_str(), target.c_str());
  int saved = errno;
  ::close(fd);
  if (rc != 0) return Err(IoError::os(saved));
  // The new content is in place: from here nothing can fail the replace. The
  // folder's sync only makes the move survive a power loss as well.
  Replaced replaced;
  if (auto synced = fsync_dir(target.parent_path()); !synced) replaced.not_durable = std::move(synced).error();
  return replaced;
}

bool is_symbolic_link(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

fs::path file_to_replace(const fs::path& path) {
  // A loop of links, or one too long, is left to the replace itself.
  constexpr int kMaxLinks = 40;
  fs::path at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return path;
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

Result<void, IoError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return Err(IoError::os(errno));
  return {};
}

Result<void, IoError> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Err(IoError::os(errno));
  return {};
}

}  // namespace tavik::platform
