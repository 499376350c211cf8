#pragma once
// The package's description, its version read as a semantic version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;     // empty: none
  std::string build_metadata;  // empty: none
  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH", then optionally "-" and a pre-release, then "+" and
// build metadata. Decimal numbers without leading zeros; dot-separated
// identifiers of [0-9A-Za-z-], none empty.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace tavik
