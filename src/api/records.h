#pragma once
// What the server answers to a sign-in and to a transcription.

#include <string>

namespace tavik {

struct SignedIn {
  std::string token;
  std::string email;
  bool operator==(const SignedIn&) const = default;
};

struct Transcript {
  std::string text;
  bool operator==(const Transcript&) const = default;
};

}  // namespace tavik
