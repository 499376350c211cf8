#pragma once
// How a later launch's request travels to the running instance, on every
// platform: the magic, the working directory and each argument, each ended
// by a NUL byte (none of them can hold one).

#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace tavik::platform {

std::string encode_launch_request(const LaunchRequest& request);

// Nothing unless the bytes are whole fields behind the magic.
std::optional<LaunchRequest> decode_launch_request(std::string_view bytes);

}  // namespace tavik::platform
