/*
 * Drives a separate entry window program through signals and reply lines. The constructor waits
 * for its "ready" line. A request is a signal, SIGUSR1 for the text and SIGUSR2 to clear, and the
 * answer is a line starting with a keyword, which reply() finds among the lines the program writes
 * to its report descriptor.
 */
#include "support/entry_window.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

namespace tavik::test {

namespace {

// The descriptor number passed to the program and wired to the ChildProcess pipe.
constexpr int kReportFd = 3;

std::vector<std::string> arguments(bool report_changes) {
  std::vector<std::string> argv{TAVIK_ENTRY_WINDOW_PROGRAM, "--report-fd", std::to_string(kReportFd)};
  if (report_changes) argv.push_back("--report-changes");
  return argv;
}

// No accessibility bus, no dconf: nothing that outlives the window.
const std::map<std::string, std::string> kQuietGtk = {{"NO_AT_BRIDGE", "1"},
                                                      {"GSETTINGS_BACKEND", "memory"},
                                                      {"GDK_BACKEND", "x11"},
                                                      {"GTK_IM_MODULE", "gtk-im-context-simple"},
                                                      {"ASAN_OPTIONS", "detect_leaks=0"}};

// A backslash followed by n becomes a line feed and a backslash followed by any other character
// keeps that character, so the four characters a\nb become a, line feed, b. A lone backslash at
// the end is kept.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

EntryWindow::EntryWindow(bool report_changes) : process_(arguments(report_changes), kQuietGtk, kReportFd) {
  if (!reply("ready", std::chrono::seconds(20))) throw std::runtime_error("the test entry window did not come up");
}

// Lines with other prefixes are read and discarded. The result is the text after the prefix and
// one separator, and a line holding only the prefix gives an empty string.
std::optional<std::string> EntryWindow::reply(std::string_view prefix, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = process_.read_line(left);
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line->substr(std::min(line->size(), prefix.size() + 1));
  }
}

std::string EntryWindow::text() {
  kill(process_.pid(), SIGUSR1);
  auto t = reply("text", std::chrono::seconds(10));
  if (!t) throw std::runtime_error("the test entry window did not report its text");
  return unescape(*t);
}

// The text is asked for again every 20 ms. The last text is returned even if it never matched, so
// the caller still has to compare it.
std::string EntryWindow::wait_for_text(std::string_view expected, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string now = text();
    if (now == expected || std::chrono::steady_clock::now() > deadline) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void EntryWindow::clear() {
  kill(process_.pid(), SIGUSR2);
  if (!reply("cleared", std::chrono::seconds(10))) throw std::runtime_error("the test entry window did not clear");
}

// A "changed A B" line gives two numbers. stoll throws if either one is not a number.
std::optional<EntryWindow::Change> EntryWindow::next_change(std::chrono::milliseconds limit) {
  auto line = reply("changed", limit);
  if (!line) return std::nullopt;
  auto space = line->find(' ');
  if (space == std::string::npos) return std::nullopt;
  return Change{std::stoll(line->substr(0, space)), std::stoll(line->substr(space + 1))};
}

}  // namespace tavik::test
