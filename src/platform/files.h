#pragma once
// File operations the core needs, implemented per operating system.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/io_error.h"
#include "core/result.h"

namespace tavik::platform {

// Far beyond any settings or session file; a bigger one is not one of ours.
inline constexpr size_t kMaxReadBytes = size_t{1} << 20;

// Reads a whole regular file (following links) of at most max_bytes. Anything
// else (a FIFO, a device, a folder) is refused without being read, and
// nothing blocks on it. A file that another program holds or locks is
// refused at once, with an error in_use.
Result<std::string, IoError> read_file(const std::filesystem::path& path, size_t max_bytes = kMaxReadBytes);

// Creates the directory and its missing ancestors; what it creates is private
// to the user (0700 on Unix, whatever the umask).
Result<void, IoError> create_private_dirs(const std::filesystem::path& dir);

// Whether path itself is a symbolic link, whatever it leads to (nothing, a
// folder, a file); the link is not followed.
bool is_symbolic_link(const std::filesystem::path& path);

// The file a save of path must replace: the regular file that a symbolic link
// (or a chain of them) leads to, so that the link stays; path itself when it
// is no link, or when the link leads to nothing or to something that is not a
// regular file.
std::filesystem::path file_to_replace(const std::filesystem::path& path);

// A replace whose new content is in place. not_durable holds why the move
// itself could not be made to survive a power loss (the folder's sync).
struct Replaced {
  std::optional<IoError> not_durable;
};

// The atomic replace: deletes any file at tmp, creates it private to the user
// (truncating a leftover that could not be deleted), writes all bytes,
// flushes them to stable storage and moves tmp over target in one step, then
// makes the move itself durable. On failure the target keeps its previous
// content; tmp may remain. Once the move is done the replace has succeeded.
Result<Replaced, IoError> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& tmp,
                                                  std::string_view bytes);

Result<void, IoError> remove_file(const std::filesystem::path& path);

// Renames from to to in one step, replacing a file at to. A symbolic link at
// from is moved itself, never what it leads to.
Result<void, IoError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavik::platform
