#pragma once
// The files of the front end as the shell serves them under the program's own
// origin.

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

struct AssetResponse {
  std::string body;
  std::string content_type;                            // "text/html", "text/javascript", ...
  std::optional<std::string> content_security_policy;  // sent as the Content-Security-Policy header
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // path: the request's path as it appears in the URL ("/", "/index.html",
  // "/assets/x.js"), still percent-encoded. Nothing: the request fails.
  // Called on the main thread.
  virtual std::optional<AssetResponse> serve(std::string_view path) = 0;
};

}  // namespace tavik
