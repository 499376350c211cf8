/*
 * Turns a request path into the asset keys to try: it percent-decodes the path, re-encodes the
 * result lossily when it is not valid UTF-8, and normalises its components before listing the
 * fallbacks in order. The content type is taken first from a font signature in the bytes, then
 * from the key's extension.
 */
#include "lib/context/asset_request.h"

#include "core/utf8.h"

namespace tavik {

namespace {

// Returns -1 for any character that is not a hex digit; percent_decode_lossy then leaves that '%'
// as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes, chosen by its range: U+00E9 gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int hi = 0, lo = 0;
    // The test i + 2 < size requires both digits to be present: the "%41" in "a%41" decodes to
    // 'A', while a trailing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 &&
        (lo = hex_value(text[i + 2])) >= 0) {
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Bytes that already form valid UTF-8 are returned unchanged. Otherwise the bytes are rebuilt
  // code point by code point from decode_utf8, and length starts at 1 so that i always moves
  // forward.
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    size_t length = 1;
    append_utf8(out, decode_utf8(bytes, i, &length));
    i += length;
  }
  return out;
}

std::vector<std::string> asset_key_candidates(std::string_view request_path) {
  std::string_view raw = request_path;
  // A single trailing slash is dropped before decoding, so "/settings/" is handled as "/settings".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    // An empty path, such as "/" once its slash is dropped, becomes index.html.
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The path's components: no empty ones and no ".", so "a//./b" is "a/b".
  std::string key;
  size_t start = 0;
  // Using <= lets the component after the last slash be read too; each kept component gets a
  // leading '/', so "a//./b" builds "/a/b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  // The key is "/" only when every component was empty or ".", as for ".".
  if (key.empty()) key.push_back('/');
  // For "/settings" the list is "/settings", "/settings.html", "/settings/index.html", then
  // "/index.html".
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string_view asset_content_type(std::string_view key, std::string_view bytes) {
  // The font signature wins over the extension, so WOFF and WOFF2 bytes get application/font-woff
  // whatever the key says.
  if (bytes.starts_with("wOF2") || bytes.starts_with("wOFF")) return "application/font-woff";
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace tavik
