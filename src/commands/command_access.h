#pragma once
// Which of the shell's built-in commands ("plugin:event|listen", ...) a page
// may run. The program's own commands do not pass through it.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tavik {

class CommandAccess {
 public:
  virtual ~CommandAccess() = default;
  // For a page of the program's own, in this window and web view.
  virtual bool admits(std::string_view command, std::string_view window, std::string_view webview) const = 0;
};

inline std::string command_refused_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}
inline std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

}  // namespace tavik
