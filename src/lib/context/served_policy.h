#pragma once
// The content security policy sent with an HTML file: the configured policy
// with the page's hash sources added, script sources to script-src and style
// sources to style-src. A directive that receives sources gets 'self' first
// when it lacks it, and is created when the policy has none.

#include <span>
#include <string>
#include <string_view>

#include "lib/context/asset_table.h"

namespace tavik {

std::string served_policy(std::string_view policy, std::span<const CspHashSource> hashes);

}  // namespace tavik
