#pragma once
// The checks of what the settings window sends: the server address, the
// spoken language, and the sign-up address made from a stored server address.

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/web_address.h"

namespace tavik {

inline constexpr std::string_view kServerAddressText =
    "The server address must start with https:// (http:// is only allowed for localhost).";
inline constexpr std::string_view kLanguageText = "Language must be a code such as \"en\", or empty for automatic.";
inline constexpr std::string_view kInvalidAddressText = "The server address isn't valid.";

// Trimmed, without trailing slashes, and either https or plain http to this
// machine. Nothing but a port and a path may follow a local host, so that
// "http://localhost:1@elsewhere" cannot send the session token away in clear.
// No control character may remain inside.
Result<std::string, std::string> normalize_backend_url(std::string_view address);

// Trimmed and lower-cased; at most 8 letters a to z, or empty for automatic.
Result<std::string, std::string> normalize_language(std::string_view language);

// "{scheme}://{host}[:{port}]": the port only when it is not the scheme's default.
std::string origin_of(const platform::WebAddress& address);

// The stored address, checked as a save checks it, reduced to its origin, then "/signup".
Result<std::string, std::string> signup_address(std::string_view stored_address);

}  // namespace tavik
