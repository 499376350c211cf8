#include "platform/linux/glib_log.h"

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

namespace {

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (fields[i].length >= 0) continue;  // binary fields carry nothing for a log line
    std::string_view key = fields[i].key;
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
  }
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    // A fatal error ends the process right after this line.
    log::Level level = (flags & G_LOG_LEVEL_ERROR) ? log::Level::Error : log::Level::Warn;
    if (log::enabled(kWindowsLog, level)) {
      log::write(level, kWindowsLog, fmt::format("{}: {}", domain.empty() ? "GLib" : domain, message));
    }
  } else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    std::string target = domain.empty() ? std::string("glib") : fmt::format("glib::{}", domain);
    if (log::enabled(target, log::Level::Info)) log::write(log::Level::Info, target, message);
  }
  // Debug output stays off.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  // The writer can be set once per process.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace tavik::platform
