#pragma once
#include <string>

namespace tavik {

// "{message} (os error {code})": the system's text for an errno value, then the value.
std::string os_error_text(int code);

}  // namespace tavik
