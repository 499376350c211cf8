#pragma once
// Names the calling thread as the system's tools show it ("tavik-worker").

#include <string_view>

namespace tavik::platform {

void set_current_thread_name(std::string_view name);

}  // namespace tavik::platform
