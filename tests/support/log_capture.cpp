/*
 * While the capture lives, every log line that passes an info filter goes into lines_ under mu_.
 * The destructor removes the sink and restores the default filter for the whole process.
 */
#include "support/log_capture.h"

namespace tavik::test {

LogCapture::LogCapture() {
  log::set_filter(log::Filter::parse("info"));
  log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(target), std::string(message)});
  });
}

LogCapture::~LogCapture() {
  log::set_sink({});
  log::set_filter(log::Filter::parse(log::kDefaultFilter));
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string LogCapture::text() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& l : lines_) out += l.message + "\n";
  return out;
}

}  // namespace tavik::test
