#pragma once
// A small page of our own until the real front end is embedded: it shows the
// label of its window and the events it receives.

#include <memory>

#include "platform/asset_provider.h"

namespace tavik {

inline constexpr const char* kPlaceholderPolicy =
    "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

std::shared_ptr<AssetProvider> placeholder_assets();

}  // namespace tavik
