#pragma once
// The failure of a file operation: an operating-system error code with its
// text, or a fixed text such as "failed to write whole buffer".

#include <cerrno>
#include <string>

#include "core/os_error.h"

namespace tavik {

struct IoError {
  int code = 0;         // errno value; 0 when the failure has only a text
  std::string message;  // used when code is 0
  // Another program holds or locks the file (a sharing or lock violation, a
  // lease): it may be free again in a moment.
  bool in_use = false;

  static IoError os(int code) { return IoError{code, {}}; }
  static IoError text(std::string message) { return IoError{0, std::move(message)}; }
  IoError held() && {
    in_use = true;
    return std::move(*this);
  }
  bool not_found() const { return code == ENOENT; }
  std::string describe() const { return code ? os_error_text(code) : message; }
};

}  // namespace tavik
