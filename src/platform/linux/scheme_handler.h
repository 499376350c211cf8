#pragma once
// Serves the program's pages from an AssetProvider under its own scheme,
// registered as secure and CORS-enabled.

#include <memory>
#include <string_view>

#include "platform/asset_provider.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tavik::platform {

void register_app_scheme(WebKitWebContext* context, std::string_view scheme, std::shared_ptr<AssetProvider> assets);

}  // namespace tavik::platform
