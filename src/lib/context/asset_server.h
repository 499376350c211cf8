#pragma once
// Serves the embedded front end to the shell: resolves a request path to an
// asset key with its fallbacks (an unknown path gets the page), gives the
// content type, and sends HTML files with their content security policy.

#include <string>

#include "lib/context/asset_table.h"
#include "platform/asset_provider.h"

namespace tavik {

class AssetServer final : public AssetProvider {
 public:
  AssetServer(AssetTable table, std::string policy) : table_(table), policy_(std::move(policy)) {}

  // Any thread; decodes afresh on every request.
  std::optional<AssetResponse> serve(std::string_view path) override;

  const AssetTable& table() const { return table_; }

 private:
  AssetTable table_;
  std::string policy_;
};

}  // namespace tavik
