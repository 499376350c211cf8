// What GLib, GTK, GDK and WebKit log reaches the program's log: their
// warnings and criticals as warnings of a target the default filter shows,
// their chatter only under targets it hides.

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/log.h"
#include "platform/linux/glib_log.h"
#include "support/log_capture.h"

namespace tavik::test {
namespace {

// One g_log call together with the single line it must produce under the default filter, or
// nothing at all when shown is empty.
struct Case {
  GLogLevelFlags level;
  const char* domain;  // nullptr: none
  std::optional<LogLine> shown;  // under the default filter
};

TEST(GlibLog, WarningsAndCriticalsShowUnderTheDefaultFilterAndChatterDoesNot) {
  // Both tests route GLib's log first, so that g_log reaches the program's log and the capture
  // rather than GLib's own handler.
  platform::route_glib_log();
  const Case cases[] = {
      {G_LOG_LEVEL_WARNING, "Gdk", LogLine{log::Level::Warn, "tavik_lib::windows", "Gdk: the message"}},
      {G_LOG_LEVEL_CRITICAL, "Gtk", LogLine{log::Level::Warn, "tavik_lib::windows", "Gtk: the message"}},
      {G_LOG_LEVEL_WARNING, "GLib-GObject",
       LogLine{log::Level::Warn, "tavik_lib::windows", "GLib-GObject: the message"}},
      {G_LOG_LEVEL_CRITICAL, nullptr, LogLine{log::Level::Warn, "tavik_lib::windows", "GLib: the message"}},
      {G_LOG_LEVEL_MESSAGE, "Gtk", std::nullopt},
      {G_LOG_LEVEL_INFO, "GLib", std::nullopt},
      {G_LOG_LEVEL_DEBUG, "Gdk", std::nullopt},
  };
  for (const Case& c : cases) {
    // The level is traced as a number, and a null domain gets a readable name, so a failing case
    // can still be told apart.
    SCOPED_TRACE(std::string(c.domain ? c.domain : "(no domain)") + " level " + std::to_string(c.level));
    // A fresh capture each round, so that lines from an earlier case are never counted against
    // this one.
    LogCapture log;
    log::set_filter(log::Filter::parse(log::kDefaultFilter));
    // The text goes in as a %s argument; the null-domain case expects it under the prefix "GLib:",
    // as in "GLib: the message".
    g_log(c.domain, c.level, "%s", "the message");
    auto lines = log.lines();
    if (!c.shown) {
      EXPECT_TRUE(lines.empty()) << log.text();
      continue;
    }
    // Exactly one line is asserted before lines[0] is read.
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_EQ(lines[0].level, c.shown->level);
    EXPECT_EQ(lines[0].target, c.shown->target);
    EXPECT_EQ(lines[0].message, c.shown->message);
  }
}

TEST(GlibLog, ChatterStaysAvailableUnderItsOwnTargets) {
  platform::route_glib_log();
  LogCapture log;
  // With "glib=info", a MESSAGE from Gtk comes out as Info under the target "glib::Gtk", which the
  // default filter hides.
  log::set_filter(log::Filter::parse("glib=info"));
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "%s", "a message");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[0].target, "glib::Gtk");
  EXPECT_EQ(lines[0].message, "a message");
}

}  // namespace
}  // namespace tavik::test
