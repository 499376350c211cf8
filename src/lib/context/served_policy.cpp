/*
 * Splits the configured policy at each ';' into directives, each made of a name and its
 * whitespace-separated sources. It then appends the page's hash sources: script hashes go to
 * script-src and all others to style-src. Finally it joins everything back, with "; " between
 * directives and single spaces within one. Existing directives keep their order, and a created
 * directive goes at the end.
 */
#include "lib/context/served_policy.h"

#include <algorithm>
#include <vector>

namespace tavik {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Runs of whitespace yield no empty words.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> out;
  size_t start = 0;
  // The "<=" reads the piece after the last ';'. For example, "a;" reads "a", then an empty piece
  // at start 2, and stops at start 3.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto w = words(policy.substr(start, end - start));
    // Empty pieces, such as those between ";;", produce no directive.
    if (!w.empty()) out.push_back({w.front(), std::vector<std::string>(w.begin() + 1, w.end())});
    start = end + 1;
  }
  return out;
}

void add_sources(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& sources) {
  if (sources.empty()) return;
  // Only the first directive with this name receives the sources.
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back({std::string(name), {}});
    it = policy.end() - 1;
  }
  // 'self' is added ahead of the hashes only when it is absent, and existing sources keep their
  // place.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

}  // namespace

std::string served_policy(std::string_view policy, std::span<const CspHashSource> hashes) {
  std::vector<Directive> directives = parse(policy);
  std::vector<std::string> scripts, styles;
  // Any kind other than Script counts as a style source.
  for (const CspHashSource& h : hashes) (h.kind == CspHashKind::Script ? scripts : styles).emplace_back(h.text);
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace tavik
