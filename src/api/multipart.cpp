/*
 * Forms the upload body: each part is a delimiter line, its header lines, a blank line and the
 * content, and the body ends with the closing delimiter. The exact length is summed first so the
 * string is allocated once.
 */
#include "api/multipart.h"

#include <random>

#include <fmt/format.h>

namespace tavik {

namespace {

constexpr std::string_view kAudioHeaders =
    "Content-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n"
    "Content-Type: audio/wav";
constexpr std::string_view kLanguageHeaders = "Content-Disposition: form-data; name=\"language\"";

void append_part(std::string& out, std::string_view boundary, std::string_view headers, std::string_view content) {
  out += "--";
  out += boundary;
  out += "\r\n";
  out += headers;
  out += "\r\n\r\n";
  out += content;
  out += "\r\n";
}

}  // namespace

std::string random_boundary() {
  // Each thread seeds its own generator once, from eight random_device values, so threads never
  // share generator state.
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", rng(), rng(), rng(), rng());
}

std::string multipart_body(std::string_view boundary, std::span<const uint8_t> wav, std::string_view language) {
  std::string_view audio(reinterpret_cast<const char*>(wav.data()), wav.size());
  // Per part: boundary + headers + content + 10; once: boundary + 6.
  size_t length = boundary.size() + kAudioHeaders.size() + audio.size() + 10 + boundary.size() + 6;
  if (!language.empty()) length += boundary.size() + kLanguageHeaders.size() + language.size() + 10;
  std::string out;
  out.reserve(length);
  append_part(out, boundary, kAudioHeaders, audio);
  if (!language.empty()) append_part(out, boundary, kLanguageHeaders, language);
  out += "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace tavik
