#pragma once
// The strict decoding of the server's reply records: one JSON object (members
// in any order, unknown members skipped) or an array of the field values in
// field order, followed only by whitespace. A member given twice, a missing
// member or a value that is not a string is a failure.

#include <string>
#include <string_view>

#include "api/records.h"
#include "core/result.h"

namespace tavik {

// The error is the reader's description; it never quotes the body.
Result<SignedIn, std::string> decode_signed_in(std::string_view body);
Result<Transcript, std::string> decode_transcript(std::string_view body);

}  // namespace tavik
