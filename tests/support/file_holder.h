#pragma once
// Another process that holds a file so that this one cannot read it
// meanwhile, as virus scanners, sync tools and file servers hold files. On
// Windows (tavik_test_file_holder.exe) it opens the file in one of the ways
// below; on Linux it takes a write lease on it, under which no other process
// can open the file without waiting until the holder lets go, whatever the
// way asked for (a lease keeps nobody from renaming or deleting the file).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace tavik::test {

class FileHolder {
 public:
  enum class Way {
    ShareDelete,   // opened without read sharing; others may rename or delete it
    ShareNothing,  // opened with no sharing at all
    Lock,          // opened with every sharing, and the whole file locked
  };

  // Returns once the file is held, or holding it failed (error()). With a
  // duration the holder lets go by itself that long after it took the file;
  // without one it holds it until release().
  FileHolder(const std::filesystem::path& file, Way way,
             std::optional<std::chrono::milliseconds> hold_for = std::nullopt);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool held() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Lets go (one with a duration when that is over) and waits for the holder
  // to end.
  void release();

 private:
  std::string error_;
#if defined(_WIN32)
  void* process_ = nullptr;    // HANDLE, without <windows.h> in every test
  void* to_holder_ = nullptr;  // the write end of the holder's standard input
#else
  pid_t pid_ = -1;
  int to_holder_ = -1;
#endif
};

}  // namespace tavik::test
