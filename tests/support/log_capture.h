#pragma once
// Collects the program's log lines while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace tavik::test {

struct LogLine {
  log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogLine> lines() const;
  // All messages joined by line feeds, for substring checks.
  std::string text() const;

 private:
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

}  // namespace tavik::test
