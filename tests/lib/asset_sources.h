#pragma once
// Checks shared by the asset tests: the policy's hash source of some bytes,
// made with OpenSSL apart from the build tool's own code.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <string_view>

namespace tavik::test {

inline std::string sha256_source_of(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[45];
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

}  // namespace tavik::test
