/*
 * Answers with the first candidate key the table holds. HTML answers also carry the configured
 * policy, which served_policy combines with that page's hashes from the table.
 */
#include "lib/context/asset_server.h"

#include "lib/context/asset_request.h"
#include "lib/context/served_policy.h"

namespace tavik {

std::optional<AssetResponse> AssetServer::serve(std::string_view path) {
  for (const std::string& key : asset_key_candidates(path)) {
    auto bytes = table_.get_asset(key);
    if (!bytes) continue;
    AssetResponse response;
    response.content_type = std::string(asset_content_type(key, *bytes));
    if (key.ends_with(".html")) response.content_security_policy = served_policy(policy_, table_.csp_hashes(key));
    response.body = std::move(*bytes);
    return response;
  }
  // The last candidate for every path is "/index.html", so nothing is returned only when that key
  // is missing as well.
  return std::nullopt;
}

}  // namespace tavik
