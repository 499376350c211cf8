/*
 * Writes a launch request as NUL-terminated fields: the magic string, the working directory, then
 * each argument in order. Decoding splits on NUL and reverses this.
 */
#include "platform/shared/launch_request_format.h"

#include <iterator>
#include <vector>

namespace tavik::platform {
namespace {

constexpr std::string_view kMagic = "tavik-launch-1";

}  // namespace

std::string encode_launch_request(const LaunchRequest& r) {
  std::string out(kMagic);
  out += '\0';
  out += r.cwd;
  out += '\0';
  for (const auto& a : r.args) {
    out += a;
    out += '\0';
  }
  return out;
}

std::optional<LaunchRequest> decode_launch_request(std::string_view bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nul = bytes.find('\0', start);
    // Every field, the last one included, must end in NUL. Trailing bytes without one reject the
    // whole request.
    if (nul == std::string_view::npos) return std::nullopt;
    fields.emplace_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  // Empty input, a single field, or a different magic string means the bytes are not a request of
  // this format. Zero arguments are allowed, as in "tavik-launch-1\0/tmp\0".
  if (fields.size() < 2 || fields[0] != kMagic) return std::nullopt;
  LaunchRequest r;
  r.cwd = std::move(fields[1]);
  r.args.assign(std::make_move_iterator(fields.begin() + 2), std::make_move_iterator(fields.end()));
  return r;
}

}  // namespace tavik::platform
