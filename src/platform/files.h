#pragma once
// File operations the core needs, implemented per operating system.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/io_error.h"
#include "core/result.h"

namespace tavik::platform {

Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Creates the directory and its missing ancestors; what it creates is private
// to the user (0700 on Unix, whatever the umask).
Result<void, IoError> create_private_dirs(const std::filesystem::path& dir);

// The atomic replace: deletes any file at tmp, creates it private to the user,
// writes all bytes, flushes them to stable storage and moves tmp over target in
// one step, then makes the move itself durable. On failure the target keeps its
// previous content; tmp may remain.
Result<void, IoError> replace_file_atomically(const std::filesystem::path& target,
                                              const std::filesystem::path& tmp, std::string_view bytes);

Result<void, IoError> remove_file(const std::filesystem::path& path);

}  // namespace tavik::platform
