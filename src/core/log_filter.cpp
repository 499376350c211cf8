/*
 * Parses a comma-separated filter spec into directives and answers, per target, the most specific
 * level that applies. Parsing never fails: empty items and items with unknown levels are dropped.
 * max_level scans every directive on each call.
 */
#include "core/log_filter.h"

#include <algorithm>
#include <cctype>

namespace tavik::log {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Matching ignores case, so "WARN" and "Warn" both work; the aliases fold into the three levels.
std::optional<Level> parse_level(std::string_view word) {
  std::string w(word);
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
  if (w == "off") return Level::Off;
  if (w == "error" || w == "err" || w == "critical") return Level::Error;
  if (w == "warn" || w == "warning") return Level::Warn;
  // This program logs nothing below info; the finer levels mean "everything".
  if (w == "info" || w == "debug" || w == "trace") return Level::Info;
  return std::nullopt;
}

// A path covers itself and any target under it past a "::", so "tavik_lib" covers
// "tavik_lib::engine" but not "tavik_libx"; an empty path covers every target.
bool covers(std::string_view path, std::string_view target) {
  if (path.empty()) return true;
  if (target.size() < path.size() || target.substr(0, path.size()) != path) return false;
  return target.size() == path.size() || target.substr(path.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Off: break;
  }
  return "OFF";
}

Filter Filter::parse(std::string_view spec) {
  Filter f;
  while (!spec.empty()) {
    size_t comma = spec.find(',');
    std::string_view item = trim(spec.substr(0, comma));
    // A trailing comma, or a doubled one as in "a,,b", yields an empty item that is skipped below.
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        f.directives_.push_back({"", *level});
      } else {
        f.directives_.push_back({std::string(item), Level::Info});  // a bare path: all of it
      }
      continue;
    }
    std::string_view path = trim(item.substr(0, eq));
    // An empty path, as in "=warn", acts like a bare level.
    if (auto level = parse_level(trim(item.substr(eq + 1)))) {
      f.directives_.push_back({std::string(path), *level});
    }
    // A directive with an unknown level is skipped.
  }
  return f;
}

Level Filter::max_level(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Later directives of the same length win, as they were written last.
    if (covers(d.path, target) && (!best || d.path.size() >= best->path.size())) best = &d;
  }
  return best ? best->level : Level::Off;
}

}  // namespace tavik::log
