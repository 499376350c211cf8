#pragma once
// Shows a web address in the user's default browser.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Only http and https addresses are opened; anything else is refused.
  virtual Result<void, std::string> open(std::string_view url) = 0;
};

// True for an address whose scheme is http or https (in any letter case).
inline bool is_web_address(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme == "http" || scheme == "https";
}

}  // namespace tavik::platform
