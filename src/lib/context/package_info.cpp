/*
 * Parses a semantic version string in three stages. It first cuts off build metadata at the first
 * '+', then a pre-release at the first '-' of what remains, and finally reads the three
 * dot-separated numbers of the core. Both suffixes are checked as dot-separated identifiers, and
 * each core number must be plain decimal. Any failure gives nullopt, never a partly filled
 * version.
 */
#include "lib/context/package_info.h"

#include <charconv>

namespace tavik {

namespace {

std::optional<uint64_t> number(std::string_view s) {
  // An empty string is rejected. So is any leading zero: "0" is accepted but "01" is not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects values that overflow uint64_t, and any trailing characters, so "1x" fails.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifiers(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = s.find('.', start);
    // On the last piece end is npos, so the rest of the string is taken.
    std::string_view id = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Catches a leading dot, a trailing dot (as in "rc.") and doubled dots (as in "a..b").
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The '+' is split first, so a '-' inside build metadata, as in "1.0.0+a-b", stays in the
  // metadata.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build_metadata = std::string(text.substr(plus + 1));
    if (!identifiers(v.build_metadata)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // The first '-' ends the core, so "1.0.0-rc-1" gives the pre-release "rc-1".
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!identifiers(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  size_t a = text.find('.');
  size_t b = a == std::string_view::npos ? a : text.find('.', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, a));
  auto minor = number(text.substr(a + 1, b - a - 1));
  auto patch = number(text.substr(b + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace tavik
