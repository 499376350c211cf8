#pragma once
// The test entry window (tavik_test_entry_window) as a test drives it: start
// it on the current DISPLAY, read back what was typed into it, empty it.
// Start a PrivateDisplay and a PrivateSessionBus first.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/child_process.h"

namespace tavik::test {

class EntryWindow {
 public:
  // Starts the window and waits until its entry has the keyboard focus;
  // throws when it does not come up. With report_changes, every change of
  // the text is reported for next_change().
  explicit EntryWindow(bool report_changes = false);

  // The entry's text now.
  std::string text();
  // Polls until the text is `expected` or the time is up; the last text read.
  std::string wait_for_text(std::string_view expected, std::chrono::milliseconds limit = std::chrono::seconds(20));
  void clear();

  struct Change {
    int64_t monotonic_ns;  // when the window saw it (CLOCK_MONOTONIC)
    int64_t chars;         // the text's length in characters after it
  };
  std::optional<Change> next_change(std::chrono::milliseconds limit);

  pid_t pid() const { return process_.pid(); }

 private:
  std::optional<std::string> reply(std::string_view prefix, std::chrono::milliseconds limit);
  ChildProcess process_;
};

}  // namespace tavik::test
