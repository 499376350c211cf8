#pragma once
// The one logger of the program: levels error, warn and info, a target per
// module path ("tavik_lib::engine"), a filter from SPDLOG_LEVEL with the
// default "tavik_lib=info", lines on standard error.
//
// Never pass a token, a password or a value read from a user's file.

#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "core/log_filter.h"

namespace tavik::log {

inline constexpr std::string_view kDefaultFilter = "tavik_lib=info";
inline constexpr std::string_view kFilterVariable = "SPDLOG_LEVEL";

// Reads the filter from the environment. Safe to call more than once.
void init();
void set_filter(Filter filter);
bool enabled(std::string_view target, Level level);
void write(Level level, std::string_view target, std::string_view message);
void flush();

// Replaces the output (for tests); an empty function restores standard error.
// Returns once no other thread writes through the replaced sink any more, so
// whatever that sink refers to may go right after. A sink must not log or
// call set_sink itself.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_sink(Sink sink);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(target, Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(target, Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(target, Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<A>(args)...));
}

}  // namespace tavik::log
