#pragma once
// The three requests of the Tavik server's web API. Each is formed from the
// values its caller passes and blocks its caller until it has finished.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/records.h"
#include "core/api_error.h"

namespace tavik {

inline constexpr std::string_view kSignInPath = "/api/accounts/signin/";
inline constexpr std::string_view kSignOutPath = "/api/accounts/signout/";
inline constexpr std::string_view kTranscribePath = "/api/dictation/transcribe/";

// {"client":"desktop","email":...,"password":...}, compact, in this order.
std::string sign_in_body(std::string_view email, std::string_view password);

Result<SignedIn, ApiError> request_sign_in(const HttpClient& client, std::string_view backend_url,
                                           std::string_view email, std::string_view password);

// The reply body is not read.
Result<void, ApiError> request_sign_out(const HttpClient& client, std::string_view backend_url, std::string_view token);

// The recognised text, unchanged. An empty language code sends no "language" part.
Result<std::string, ApiError> transcribe(const HttpClient& client, std::string_view backend_url, std::string_view token,
                                         std::vector<uint8_t> wav, std::string_view language);

}  // namespace tavik
