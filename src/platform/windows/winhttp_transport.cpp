// The HTTP transport over WinHTTP: the system's TLS (Schannel and the
// system's trust store) and proxy settings (below the proxy environment
// variables, as HTTP clients read them), HTTP/2 where the system has it.
// Redirects are followed here rather than by WinHTTP, so that they obey the
// same rules as on every platform: only http and https, never from https to
// http (the request, a 307's or 308's body too, would go in the clear), at
// most ten hops, POST turned into GET on 301, 302 and 303, credentials and
// cookies not carried to another origin. One session serves every request; WinHTTP pools
// its connections, and requests may run on several threads at once.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/windows/env_proxy.h"
#include "platform/windows/facilities.h"
#include "platform/windows/owners.h"
#include "platform/windows/url_parts.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr DWORD kReadChunk = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// RFC 9110 token characters, for method and header names.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A line break or NUL in a value would end the header early and let the
// rest of the value be read as more headers.
bool is_safe_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Header bytes travel as ISO-8859-1 through WinHTTP's wide strings: one
// character per byte, both ways.
std::wstring latin1_wide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (unsigned char c : s) out += static_cast<wchar_t>(c);
  return out;
}
std::string latin1_narrow(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t c : s) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}

std::string error_text(DWORD code) {
  std::string text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // how Wine's WinHTTP reports a read that ran out of time
      text = "the operation timed out";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT: text = "cannot connect to the server"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "the server name was not resolved"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: text = "the connection was reset or closed"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: text = "the server's certificate was not accepted"; break;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: text = "the TLS connection could not be set up"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "the server's reply is not HTTP"; break;
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: text = "the reply's headers are too large"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: text = "the address's scheme is not spoken"; break;
    case ERROR_WINHTTP_OPERATION_CANCELLED: text = "the request was cancelled"; break;
    default: {
      wchar_t* raw = nullptr;
      DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                   FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&raw), 0,
                               nullptr);
      if (n > 0 && raw) {
        std::wstring_view message(raw, n);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
          message.remove_suffix(1);
        }
        text = to_utf8(message);
      }
      if (raw) LocalFree(raw);
      if (text.empty()) text = "WinHTTP failed";
    }
  }
  return fmt::format("{} (WinHTTP error {})", text, code);
}

std::string last_error_text(std::string_view doing) { return fmt::format("{}: {}", doing, error_text(GetLastError())); }

// The time left of the whole exchange, in WinHTTP's milliseconds; 0 once it has run out.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

// Every wait of a request (connect, send, the reply, each read) gets at most
// the time left, so the whole exchange ends by its deadline.
bool limit_waits(HINTERNET request, int connect_ms, Clock::time_point deadline) {
  int left = remaining_ms(deadline);
  if (left == 0) return false;
  int connect = std::min(connect_ms, left);
  if (!WinHttpSetTimeouts(request, connect, connect, left, left)) return false;
  DWORD response = static_cast<DWORD>(left);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
  return true;
}

// Any 3xx with a Location is followed, as libcurl does.
bool is_redirect(int status) { return status >= 300 && status < 400; }

// One request on the wire as it is sent, hop after hop.
struct Hop {
  std::string method;
  UrlParts url;
  std::vector<HttpHeader> headers;  // Content-Length left out: WinHTTP writes it
  std::string body;
};

// The final reply: its request handle stays open until the body has been read.
class WinHttpReply : public HttpReply {
 public:
  WinHttpReply(std::shared_ptr<const void> sessions, InternetHandle connection, InternetHandle request, int status,
               std::vector<HttpHeader> headers, Clock::time_point deadline, size_t body_limit)
      : sessions_(std::move(sessions)),
        connection_(std::move(connection)),
        request_(std::move(request)),
        status_(status),
        headers_(std::move(headers)),
        deadline_(deadline),
        body_limit_(body_limit) {}

  ~WinHttpReply() override {
    request_.reset();  // before the connection it belongs to, and that before its session
    connection_.reset();
  }

  int status() const override { return status_; }
  const std::vector<HttpHeader>& headers() const override { return headers_; }

  Result<std::string, std::string> read_body() override {
    if (!request_) return Err(std::string("the body has been read already"));
    InternetHandle request = std::move(request_);
    std::string body;
    std::string chunk;
    while (true) {
      if (!limit_waits(request.get(), 0x7fffffff, deadline_)) {
        return Err(std::string("reading the reply body: the operation timed out"));
      }
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &available)) return Err(last_error_text("reading the reply body"));
      if (available == 0) return body;
      DWORD want = std::min(available, kReadChunk);
      chunk.resize(want);
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), chunk.data(), want, &got)) return Err(last_error_text("reading the reply body"));
      if (got == 0) return body;
      // Nothing past the limit is kept or read.
      if (got > body_limit_ - std::min(body_limit_, body.size())) {
        return Err(fmt::format("the reply body is larger than {} bytes", body_limit_));
      }
      body.append(chunk.data(), got);
    }
  }

 private:
  std::shared_ptr<const void> sessions_;
  InternetHandle connection_;
  InternetHandle request_;
  int status_;
  std::vector<HttpHeader> headers_;
  Clock::time_point deadline_;
  size_t body_limit_;
};

// The reply to one hop: status and headers in, the body not yet read.
struct HopReply {
  InternetHandle connection;
  InternetHandle request;
  int status = 0;
  std::vector<HttpHeader> headers;
};

std::vector<HttpHeader> parse_raw_headers(std::string_view raw) {
  std::vector<HttpHeader> out;
  bool status_line = true;
  while (!raw.empty()) {
    size_t end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 2);
    if (status_line) {
      status_line = false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    out.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return out;
}

InternetHandle open_session(DWORD access, const wchar_t* proxy) {
  // No agent here: every request names its own User-Agent.
  InternetHandle session(WinHttpOpen(nullptr, access, proxy, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session) {
    // HTTP/2 by ALPN where this WinHTTP has it (Windows 10 1607 and later).
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
  }
  return session;
}

// One WinHTTP session per way out: the system's proxy settings, and one for
// each proxy (or none) that the environment names. A proxy is a session's
// setting and not a request's, since Wine's WinHTTP takes it only there.
class Sessions {
 public:
  explicit Sessions(InternetHandle system) : system_(std::move(system)) {}

  Result<HINTERNET, std::string> for_proxy(const std::optional<EnvProxy>& proxy) {
    if (!proxy) return system_.get();
    std::string key = proxy->direct ? "" : proxy->server;
    std::lock_guard lock(mu_);
    auto& session = named_[key];
    if (!session) {
      std::wstring server = to_wide(key);
      session = proxy->direct ? open_session(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME)
                              : open_session(WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.c_str());
      if (!session) return Err(last_error_text("cannot open a WinHTTP session for the proxy " + key));
    }
    return session.get();
  }

 private:
  InternetHandle system_;
  std::mutex mu_;
  std::map<std::string, InternetHandle> named_;
};

// The user and password of an environment proxy, for the proxy's challenge if it makes one.
Result<void, std::string> set_proxy_credentials(HINTERNET request, const std::optional<EnvProxy>& proxy) {
  if (!proxy) return {};
  for (auto [option, text] : {std::pair{WINHTTP_OPTION_PROXY_USERNAME, &proxy->user},
                              std::pair{WINHTTP_OPTION_PROXY_PASSWORD, &proxy->password}}) {
    if (text->empty()) continue;
    std::wstring wide = to_wide(*text);
    if (!WinHttpSetOption(request, option, wide.data(), static_cast<DWORD>(wide.size()))) {
      return Err(last_error_text("cannot set the proxy's credentials"));
    }
  }
  return {};
}

class WinHttpTransport : public HttpTransport {
 public:
  explicit WinHttpTransport(std::shared_ptr<Sessions> sessions) : sessions_(std::move(sessions)) {}

  Result<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) override {
    auto deadline = Clock::now() + request.timeout;
    auto first = first_hop(request);
    if (!first) return Err(std::move(first).error());
    Hop hop = std::move(*first);
    int connect_ms = static_cast<int>(std::clamp<long long>(request.connect_timeout.count(), 1, 0x7fffffff));
    for (int followed = 0;; ++followed) {
      auto reply = exchange(hop, connect_ms, deadline);
      if (!reply) return Err(std::move(reply).error());
      if (followed < kMaxRedirects && is_redirect(reply->status)) {
        if (auto next = next_hop(hop, *reply)) {
          hop = std::move(*next);
          continue;
        }
      }
      return std::unique_ptr<HttpReply>(std::make_unique<WinHttpReply>(sessions_, std::move(reply->connection),
                                                                        std::move(reply->request), reply->status,
                                                                        std::move(reply->headers), deadline,
                                                                        request.body_limit));
    }
  }

 private:
  static Result<Hop, std::string> first_hop(const HttpRequest& request) {
    auto url = parse_url(request.url);
    if (!url) return Err(fmt::format("invalid address: {}", url.error()));
    if (url->scheme != "http" && url->scheme != "https") {
      return Err(fmt::format("the scheme {} is not spoken", url->scheme));
    }
    if (!is_token(request.method)) return Err(std::string("invalid method"));
    Hop hop{.method = request.method, .url = std::move(*url), .headers = {}, .body = request.body};
    for (const auto& h : request.headers) {
      if (!is_token(h.name)) return Err(std::string("invalid header name"));
      if (!is_safe_value(h.value)) return Err(fmt::format("invalid value of the header {}", h.name));
      if (iequals(h.name, "Content-Length")) {
        if (h.value != std::to_string(request.body.size())) {
          return Err(std::string("Content-Length does not match the body"));
        }
        continue;
      }
      hop.headers.push_back(h);
    }
    if (request.body.size() > 0xFFFFFFFFu) return Err(std::string("the request body is too large"));
    return hop;
  }

  // The request a followed redirect leads to, or nothing when the redirect
  // is not followed (no usable Location, another scheme, https to http):
  // then the 3xx reply itself is the final one.
  static std::optional<Hop> next_hop(const Hop& hop, const HopReply& reply) {
    const HttpHeader* location = nullptr;
    for (const auto& h : reply.headers) {
      if (iequals(h.name, "Location")) location = &h;
    }
    if (!location) return std::nullopt;
    auto target = resolve_url(hop.url, location->value);
    if (!target || (target->scheme != "http" && target->scheme != "https")) return std::nullopt;
    if (hop.url.scheme == "https" && target->scheme == "http") return std::nullopt;
    Hop next{.method = hop.method, .url = std::move(*target), .headers = hop.headers, .body = hop.body};
    bool to_get = (reply.status == 303 && hop.method != "GET" && hop.method != "HEAD") ||
                  ((reply.status == 301 || reply.status == 302) && hop.method == "POST");
    auto drop = [&](auto&& pred) { std::erase_if(next.headers, pred); };
    if (to_get) {
      next.method = "GET";
      next.body.clear();
      drop([](const HttpHeader& h) { return iequals(h.name, "Content-Type"); });
    }
    bool same_origin = next.url.scheme == hop.url.scheme && next.url.host == hop.url.host &&
                       next.url.effective_port() == hop.url.effective_port();
    if (!same_origin) {
      drop([](const HttpHeader& h) { return iequals(h.name, "Authorization") || iequals(h.name, "Cookie"); });
    }
    return next;
  }

  Result<HopReply, std::string> exchange(const Hop& hop, int connect_ms, Clock::time_point deadline) const {
    HopReply out;
    std::wstring host = to_wide(hop.url.host);
    // WinHttpConnect wants an IPv6 address without its brackets.
    if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);
    auto proxy = env_proxy_for(hop.url, process_env);
    if (!proxy) return Err(std::move(proxy).error());
    auto session = sessions_->for_proxy(*proxy);
    if (!session) return Err(std::move(session).error());
    out.connection.reset(WinHttpConnect(*session, host.c_str(), hop.url.effective_port(), 0));
    if (!out.connection) return Err(last_error_text("cannot open a connection handle"));

    std::wstring method = to_wide(hop.method);
    std::wstring target = to_wide(hop.url.target());
    const wchar_t* accept[] = {L"*/*", nullptr};
    // The target is already percent-encoded; WinHTTP must not encode it again.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (hop.url.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
    out.request.reset(
        WinHttpOpenRequest(out.connection.get(), method.c_str(), target.c_str(), nullptr, nullptr, accept, flags));
    if (!out.request) return Err(last_error_text("cannot open a request handle"));
    HINTERNET request = out.request.get();

    // No cookie store, no redirects behind our back.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
      return Err(last_error_text("cannot configure the request"));
    }
    if (auto set = set_proxy_credentials(request, *proxy); !set) return Err(std::move(set).error());
    std::vector<std::string> replaced;
    for (const auto& h : hop.headers) {
      // The first header of a name takes the place of WinHTTP's own (Accept,
      // User-Agent); later ones of the same name are added beside it.
      bool first = std::none_of(replaced.begin(), replaced.end(), [&](const auto& n) { return iequals(n, h.name); });
      replaced.push_back(h.name);
      std::wstring line = latin1_wide(h.name + ": " + h.value);
      DWORD mode = WINHTTP_ADDREQ_FLAG_ADD;
      if (first && !h.value.empty()) mode |= WINHTTP_ADDREQ_FLAG_REPLACE;
      if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), mode)) {
        return Err(last_error_text(fmt::format("cannot add the header {}", h.name)));
      }
    }

    auto sent_at = Clock::now();
    int left = remaining_ms(deadline);
    if (!limit_waits(request, connect_ms, deadline)) return Err(std::string("the request timed out"));
    void* body = hop.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(hop.body.data());
    auto size = static_cast<DWORD>(hop.body.size());
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, 0)) {
      DWORD code = GetLastError();
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at).count();
      // Connecting gets the shorter wait: a time-out before the longer one ran
      // out was the connection's.
      if (code == ERROR_WINHTTP_TIMEOUT && connect_ms < left && waited < left) {
        return Err(fmt::format("connecting to {}:{}: no connection within {} ms ({})", hop.url.host,
                               hop.url.effective_port(), connect_ms, error_text(code)));
      }
      return Err(fmt::format("sending the request to {}:{}: {}", hop.url.host, hop.url.effective_port(),
                             error_text(code)));
    }
    if (!limit_waits(request, connect_ms, deadline)) return Err(std::string("the request timed out"));
    if (!WinHttpReceiveResponse(request, nullptr)) return Err(last_error_text("waiting for the reply"));

    DWORD status = 0, length = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX)) {
      return Err(last_error_text("reading the reply's status"));
    }
    out.status = static_cast<int>(status);
    length = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &length, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Err(last_error_text("reading the reply's headers"));
    std::wstring raw(length / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &length, WINHTTP_NO_HEADER_INDEX)) {
      return Err(last_error_text("reading the reply's headers"));
    }
    raw.resize(length / sizeof(wchar_t));
    out.headers = parse_raw_headers(latin1_narrow(raw));
    return out;
  }

  std::shared_ptr<Sessions> sessions_;
};

}  // namespace

Result<std::shared_ptr<HttpTransport>, std::string> create_winhttp_transport() {
  // The automatic proxy (Windows 8.1 and later) follows the user's Internet
  // settings, auto-configuration included; older systems refuse it and get
  // WinHTTP's default proxy.
  InternetHandle system = open_session(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME);
  if (!system) system = open_session(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME);
  if (!system) return Err(last_error_text("cannot open a WinHTTP session"));
  return std::shared_ptr<HttpTransport>(
      std::make_shared<WinHttpTransport>(std::make_shared<Sessions>(std::move(system))));
}

}  // namespace tavik::platform
