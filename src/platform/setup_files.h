#pragma once
// The file and process operations of the keyboard-access setup run, which
// hands copies of two files to a program running with administrator rights:
// nothing here may follow a link or reuse a file another user prepared.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "core/result.h"

namespace tavik::platform {

// The system's directory for temporary files ($TMPDIR, else /tmp).
std::filesystem::path temp_directory();

// Creates this one directory, private to the user (0700 whatever the umask);
// an existing one of that name is an error.
Result<void, IoError> create_private_dir(const std::filesystem::path& dir);

// Copies from into a new file `to`, created exclusively (an existing file or
// link there is an error) and readable by the user alone.
Result<void, IoError> copy_file_exclusively(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the directory and everything in it; links are removed, not followed.
Result<void, IoError> remove_tree(const std::filesystem::path& dir);

// How a program ended: its exit code, or the signal that ended it.
struct ProgramEnd {
  bool signalled = false;
  int32_t code = 0;  // the exit code, or the signal number
};

// Starts the program with these arguments (argv[0] is the program's path),
// inheriting standard streams, environment and working directory, and waits
// for it without a time limit.
Result<ProgramEnd, IoError> run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tavik::platform
