#pragma once
// The per-user start-at-login entry of the program.

#include <memory>
#include <string>

#include "core/result.h"

namespace tavik::platform {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  // Errors carry the operating system's text.
  virtual Result<void, std::string> enable() = 0;
  virtual Result<void, std::string> disable() = 0;
  virtual Result<bool, std::string> is_enabled() = 0;
};

}  // namespace tavik::platform
