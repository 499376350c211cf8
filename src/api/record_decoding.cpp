/*
 * Decodes the sign-in and transcript replies through the shared record reader, each with its field
 * table, an empty record as the start value and a type name used in error descriptions.
 */
#include "api/record_decoding.h"

#include "core/json_record.h"

namespace tavik {

namespace {

// Both members of each reply are required text.
constexpr RecordField<SignedIn> kSignedInFields[] = {
    {"token", &SignedIn::token, true},
    {"email", &SignedIn::email, true},
};
constexpr RecordField<Transcript> kTranscriptFields[] = {
    {"text", &Transcript::text, true},
};

}  // namespace

Result<SignedIn, std::string> decode_signed_in(std::string_view body) {
  return decode_record<SignedIn>(body, kSignedInFields, SignedIn{}, "struct SignedIn");
}

Result<Transcript, std::string> decode_transcript(std::string_view body) {
  return decode_record<Transcript>(body, kTranscriptFields, Transcript{}, "struct Transcript");
}

}  // namespace tavik
