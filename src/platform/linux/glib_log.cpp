#include "platform/linux/glib_log.h"

#include <glib.h>

#include <mutex>
#include <string>

#include "core/log.h"

namespace tavik::platform {

namespace {

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length < 0 && key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    if (fields[i].length < 0 && key == "GLIB_DOMAIN")
      domain = std::string("glib::") + static_cast<const char*>(fields[i].value);
  }
  log::Level level;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    level = log::Level::Error;
  } else if (flags & G_LOG_LEVEL_WARNING) {
    level = log::Level::Warn;
  } else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    level = log::Level::Info;
  } else {
    return G_LOG_WRITER_HANDLED;  // debug output stays off
  }
  if (log::enabled(domain, level)) log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  // The writer can be set once per process.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace tavik::platform
