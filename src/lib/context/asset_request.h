#pragma once
// From the path of a request under the program's origin to the asset keys
// to try, and the content type of what answered.

#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Percent-decodes; a byte sequence that is not valid UTF-8 becomes U+FFFD.
// A "%" not followed by two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// The keys to try, in order, for a request path such as "/", "/settings" or
// "/assets/index-1a2b3c4d.js": the key, the key with ".html", the key with
// "/index.html", and last "/index.html".
std::vector<std::string> asset_key_candidates(std::string_view request_path);

// "text/html", "text/javascript", "text/css", "image/svg+xml",
// "application/font-woff" (recognised from the font's signature), else
// "application/octet-stream".
std::string_view asset_content_type(std::string_view key, std::string_view bytes);

}  // namespace tavik
