#pragma once
// The log filter: "tavik_lib=info,tavik_lib::engine=warn". A directive names a
// target path and a level; a bare level applies to every target. A target is
// governed by the longest directive whose path is the target itself or one of
// its parents ("tavik_lib" covers "tavik_lib::engine"); no match means off.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3 };

std::string_view level_name(Level level);

class Filter {
 public:
  static Filter parse(std::string_view spec);
  Level max_level(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const { return level != Level::Off && level <= max_level(target); }

 private:
  struct Directive {
    std::string path;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

}  // namespace tavik::log
