/*
 * Compiles a glob into two parallel per-step strings, kinds_ and literals_, and matches labels
 * against them without recursion. An escaped character becomes an ordinary literal step, and each
 * wildcard step carries a '\0' placeholder so the two strings stay the same length.
 */
#include "lib/context/glob_pattern.h"

namespace tavik {

namespace {
constexpr uint8_t kLiteral = 0, kAnyOne = 1, kAnyRun = 2;
}

Result<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  GlobPattern p;
  p.text_ = std::string(text);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return Err("the pattern \"" + std::string(text) + "\" ends in an escape");
      p.kinds_ += kLiteral;
      p.literals_ += text[i];
    } else if (c == '*') {
      p.kinds_ += kAnyRun;
      p.literals_ += '\0';
    } else if (c == '?') {
      p.kinds_ += kAnyOne;
      p.literals_ += '\0';
    } else {
      p.kinds_ += kLiteral;
      p.literals_ += c;
    }
  }
  return p;
}

bool GlobPattern::matches(std::string_view s) const {
  // Greedy with one back-track point: the last "*" seen.
  size_t p = 0, i = 0, star = std::string::npos, mark = 0;
  while (i < s.size()) {
    if (p < kinds_.size() && (kinds_[p] == kAnyOne || (kinds_[p] == kLiteral && literals_[p] == s[i]))) {
      ++p;
      ++i;
    } else if (p < kinds_.size() && kinds_[p] == kAnyRun) {
      star = p++;
      mark = i;
    } else if (star != std::string::npos) {
      p = star + 1;
      // On a mismatch the last "*" absorbs one more character and matching resumes just after it;
      // "s*s" against "settings" retries until the final s.
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < kinds_.size() && kinds_[p] == kAnyRun) ++p;
  return p == kinds_.size();
}

}  // namespace tavik
