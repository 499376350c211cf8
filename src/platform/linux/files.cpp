#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

}  // namespace

Result<std::string, IoError> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(IoError::os(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return Err(IoError::os(saved));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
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

Result<void, IoError> replace_file_atomically(const fs::path& target, const fs::path& tmp, std::string_view bytes) {
  ::unlink(tmp.c_str());  // a leftover of an interrupted save; absence is fine
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(IoError::os(errno));
  auto fail = [fd](IoError e) -> Result<void, IoError> {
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
  // The move is in place; make it survive a power loss as well.
  return fsync_dir(target.parent_path());
}

Result<void, IoError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return Err(IoError::os(errno));
  return {};
}

}  // namespace tavik::platform
