#include "platform/linux/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

constexpr size_t kIdleHandles = 4;
constexpr long kMaxRedirects = 10;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// RFC 9110 token characters, for method and header names.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// A line break or NUL in a value would end the header early and let the
// rest of the value be read as more headers.
bool is_safe_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The scheme of `url` (lower case), or of `reference` resolved against it
// as libcurl resolves a redirect's Location when one is given; empty when
// there is none. `error` is set when the address (or reference) is none.
std::string scheme_of(const char* url, const char* reference = nullptr, CURLUcode* error = nullptr) {
  CurlUrl u(curl_url());
  CURLUcode rc = u ? curl_url_set(u.get(), CURLUPART_URL, url, 0) : CURLUE_OUT_OF_MEMORY;
  if (rc == CURLUE_OK && reference) {
    rc = curl_url_set(u.get(), CURLUPART_URL, reference, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  if (error) *error = rc;
  std::string scheme;
  if (rc != CURLUE_OK) return scheme;
  char* raw_part = nullptr;
  CURLUcode got = curl_url_get(u.get(), CURLUPART_SCHEME, &raw_part, 0);
  CurlText part(raw_part);
  if (got == CURLUE_OK && part) scheme = part.get();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// Only an absolute address with an http or https scheme is sent; libcurl
// would otherwise guess a scheme for an address without one.
Result<void, std::string> check_url(const std::string& url) {
  CURLUcode rc = CURLUE_OK;
  std::string scheme = scheme_of(url.c_str(), nullptr, &rc);
  if (rc != CURLUE_OK) return Err(fmt::format("invalid address: {}", curl_url_strerror(rc)));
  if (!iequals(scheme, "http") && !iequals(scheme, "https")) {
    return Err(fmt::format("the scheme {} is not spoken", scheme));
  }
  return {};
}

// An easy handle in a multi handle of its own; the multi handle keeps the
// connections of past requests for the next request on this handle.
struct Handle {
  CurlMulti multi;
  CurlEasy easy;  // declared last: cleaned up first, before its multi handle
};

std::once_flag g_global_once;
CURLcode g_global_result = CURLE_OK;

}  // namespace

struct CurlTransport::Pool {
  // DNS cache and TLS sessions, shared by all handles; declared first, so it
  // goes after every idle handle that uses it.
  CurlShare share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex mu;
  std::vector<std::unique_ptr<Handle>> idle;  // most recently used last
  std::string trusted_certificates;           // a PEM file, or empty for the system's store

  std::unique_ptr<Handle> take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    h->easy.reset(curl_easy_init());
    h->multi.reset(curl_multi_init());
    if (!h->easy || !h->multi) return nullptr;
    return h;
  }

  void give_back(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    if (idle.size() < kIdleHandles) idle.push_back(std::move(h));
  }
};

namespace {

// One request on one handle, from setup until the handle goes back to the pool.
class Exchange : public HttpReply {
 public:
  Exchange(std::shared_ptr<CurlTransport::Pool> pool, std::unique_ptr<Handle> handle)
      : pool_(std::move(pool)), handle_(std::move(handle)) {
    errbuf_[0] = '\0';
  }
  ~Exchange() override { release(); }

  Result<void, std::string> start(const HttpRequest& request) {
    if (auto ok = check_url(request.url); !ok) return ok;
    if (!is_token(request.method)) return Err(std::string("invalid method"));
    request_body_ = request.body;
    body_limit_ = request.body_limit;

    bool has_content_type = false;
    for (const auto& h : request.headers) {
      if (!is_token(h.name)) return Err(std::string("invalid header name"));
      if (!is_safe_value(h.value)) return Err(fmt::format("invalid value of the header {}", h.name));
      if (iequals(h.name, "Content-Length")) {
        // libcurl writes this one itself, on every request of a redirect chain that carries the body.
        if (h.value != std::to_string(request.body.size())) {
          return Err(std::string("Content-Length does not match the body"));
        }
        continue;
      }
      if (iequals(h.name, "Content-Type")) has_content_type = true;
      // "Name;" is libcurl's form for a header with an empty value.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      if (!append_header(line)) return Err(std::string("out of memory"));
    }
    // No "Expect: 100-continue" round trip before large bodies, and no
    // form Content-Type on a POST that did not ask for one.
    if (!append_header("Expect:")) return Err(std::string("out of memory"));
    if (!has_content_type && !append_header("Content-Type:")) return Err(std::string("out of memory"));

    CURL* e = handle_->easy.get();
    curl_easy_reset(e);
    bool ok = true;
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!pool_->trusted_certificates.empty()) {
      set(CURLOPT_CAINFO, pool_->trusted_certificates.c_str());
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SHARE, pool_->share.get());
    set(CURLOPT_ERRORBUFFER, errbuf_.data());
    set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HTTPHEADER, headers_.get());
    if (request.method == "GET" && request_body_.empty()) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && request_body_.empty()) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.method == "POST" || !request_body_.empty()) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
        set(CURLOPT_POSTFIELDS, request_body_.data());
      }
    }
    if (!ok) return Err(std::string("cannot configure the request"));
    if (curl_multi_add_handle(handle_->multi.get(), e) != CURLM_OK) return Err(std::string("cannot start the request"));
    attached_ = true;
    return {};
  }

  // Runs the transfer until the final reply's headers are in, or it ends.
  Result<void, std::string> await_headers() {
    drive([this] { return final_; });
    if (final_) return {};
    if (done_ && result_ == CURLE_OK && block_status_ >= 200) {
      // The last reply carried a Location that was not followed.
      promote_block();
      return {};
    }
    if (done_ && block_ended_ && unfollowed_redirect(result_)) {
      // The redirect reached us whole; only following it was refused.
      promote_block();
      return {};
    }
    return Err(failure_text());
  }

  int status() const override { return status_; }
  const std::vector<HttpHeader>& headers() const override { return final_headers_; }

  Result<std::string, std::string> read_body() override {
    if (refused_downgrade_) return Err(std::string("a redirect from https to http is not followed"));
    drive([] { return false; });
    if (too_large_) return Err(fmt::format("the reply body is larger than {} bytes", body_limit_));
    if (result_ != CURLE_OK) return Err(failure_text());
    return std::move(body_);
  }

 private:
  bool append_header(const std::string& line) {
    curl_slist* next = curl_slist_append(headers_.get(), line.c_str());
    if (!next) return false;   // the list is as it was
    (void)headers_.release();  // `next` is the same list, one longer
    headers_.reset(next);
    return true;
  }

  void drive(const std::function<bool()>& enough) {
    while (!done_ && handle_ && !enough()) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(handle_->multi.get(), &running);
      if (mc == CURLM_OK) collect();
      if (mc != CURLM_OK) {
        finish(CURLE_FAILED_INIT, curl_multi_strerror(mc));
        break;
      }
      if (done_ || enough()) break;
      mc = curl_multi_poll(handle_->multi.get(), nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) finish(CURLE_FAILED_INIT, curl_multi_strerror(mc));
    }
    if (done_) release();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(handle_->multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) finish(msg->data.result, nullptr);
    }
  }

  void finish(CURLcode result, const char* text) {
    done_ = true;
    result_ = result;
    if (text) multi_error_ = text;
  }

  // The handle goes back to the pool as soon as the transfer is over, with
  // its connection kept for reuse when the transfer ended cleanly.
  void release() {
    if (!handle_) return;
    if (attached_) curl_multi_remove_handle(handle_->multi.get(), handle_->easy.get());
    attached_ = false;
    if (done_ && !multi_error_.empty()) {
      handle_.reset();  // a multi handle in trouble is not reused
      return;
    }
    curl_easy_setopt(handle_->easy.get(), CURLOPT_ERRORBUFFER, nullptr);
    pool_->give_back(std::move(handle_));
  }

  std::string failure_text() const {
    if (!multi_error_.empty()) return multi_error_;
    if (errbuf_[0]) return errbuf_.data();
    return curl_easy_strerror(result_);
  }

  // How libcurl ends a transfer whose last reply was a redirect it would not
  // follow: a scheme outside the allowed two, the hop limit (loops end
  // there too), or a Location that is no address.
  static bool unfollowed_redirect(CURLcode result) {
    return result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_URL_MALFORMAT;
  }

  void promote_block() {
    final_ = true;
    status_ = block_status_;
    final_headers_ = std::move(block_headers_);
  }

  // A redirect from https to http would send the request (a 307 or 308 its
  // body too) in the clear. libcurl offers no say per hop, so the transfer
  // ends here, with the redirect's headers whole.
  bool leaves_tls() const {
    char* current = nullptr;
    if (curl_easy_getinfo(handle_->easy.get(), CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
    return scheme_of(current) == "https" && scheme_of(current, block_location_->c_str()) == "http";
  }

  // Header lines of every reply on the way (1xx, followed redirects, the
  // final one); a block ends with an empty line. False ends the transfer.
  bool header_line(std::string_view line) {
    if (final_) return true;  // trailers
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      block_ended_ = true;
      bool followed = block_status_ >= 300 && block_status_ < 400 && block_location_;
      if (followed && leaves_tls()) {
        refused_downgrade_ = true;
        promote_block();
        return false;
      }
      if (block_status_ >= 200 && !followed) promote_block();
      return true;
    }
    if (line.starts_with("HTTP/")) {
      block_status_ = 0;
      block_headers_.clear();
      block_location_.reset();
      block_ended_ = false;
      body_.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos && line.size() >= sp + 4) {
        std::from_chars(line.data() + sp + 1, line.data() + sp + 4, block_status_);
      }
      return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (iequals(name, "Location") && !block_location_) block_location_ = std::string(value);
    block_headers_.push_back({std::string(name), std::string(value)});
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    bool go_on = static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count));
    return go_on ? size * count : 0;
  }
  // A short count makes libcurl end the transfer: nothing past the limit is
  // read or kept.
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto& ex = *static_cast<Exchange*>(self);
    size_t n = size * count;
    if (n > ex.body_limit_ - std::min(ex.body_limit_, ex.body_.size())) {
      ex.too_large_ = true;
      ex.body_.clear();
      ex.body_.shrink_to_fit();
      return 0;
    }
    ex.body_.append(data, n);
    return n;
  }

  std::shared_ptr<CurlTransport::Pool> pool_;
  std::unique_ptr<Handle> handle_;
  bool attached_ = false;
  CurlHeaderList headers_;
  std::string request_body_;  // libcurl reads the body from here while it sends
  std::array<char, CURL_ERROR_SIZE> errbuf_{};

  int block_status_ = 0;
  std::vector<HttpHeader> block_headers_;
  std::optional<std::string> block_location_;  // the first Location of the block
  bool block_ended_ = false;  // the block's blank line has arrived

  bool final_ = false;
  int status_ = 0;
  std::vector<HttpHeader> final_headers_;
  std::string body_;
  size_t body_limit_ = kReplyBodyLimit;
  bool too_large_ = false;
  bool refused_downgrade_ = false;  // the final reply is a redirect to http that was not followed

  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string multi_error_;
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
  static_cast<CurlTransport::Pool*>(pool)->share_locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* pool) {
  static_cast<CurlTransport::Pool*>(pool)->share_locks[data].unlock();
}

}  // namespace

Result<std::shared_ptr<CurlTransport>, std::string> CurlTransport::create(std::string trusted_certificates) {
  std::call_once(g_global_once, [] { g_global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_global_result != CURLE_OK) return Err(std::string(curl_easy_strerror(g_global_result)));
  auto* info = curl_version_info(CURLVERSION_NOW);
  if (!(info->features & CURL_VERSION_SSL)) return Err(std::string("libcurl has no TLS"));

  auto pool = std::make_shared<Pool>();
  pool->trusted_certificates = std::move(trusted_certificates);
  pool->share.reset(curl_share_init());
  if (!pool->share) return Err(std::string("cannot create the share handle"));
  bool ok = curl_share_setopt(pool->share.get(), CURLSHOPT_LOCKFUNC, &lock_share) == CURLSHE_OK &&
            curl_share_setopt(pool->share.get(), CURLSHOPT_UNLOCKFUNC, &unlock_share) == CURLSHE_OK &&
            curl_share_setopt(pool->share.get(), CURLSHOPT_USERDATA, static_cast<void*>(pool.get())) == CURLSHE_OK &&
            curl_share_setopt(pool->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(pool->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return Err(std::string("cannot set up the share handle"));
  return std::shared_ptr<CurlTransport>(new CurlTransport(std::move(pool)));
}

CurlTransport::CurlTransport(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
CurlTransport::~CurlTransport() = default;

Result<std::unique_ptr<HttpReply>, std::string> CurlTransport::send(const HttpRequest& request) {
  auto handle = pool_->take();
  if (!handle) return Err(std::string("cannot create a libcurl handle"));
  auto exchange = std::make_unique<Exchange>(pool_, std::move(handle));
  if (auto started = exchange->start(request); !started) return Err(std::move(started).error());
  if (auto headers = exchange->await_headers(); !headers) return Err(std::move(headers).error());
  return std::unique_ptr<HttpReply>(std::move(exchange));
}

}  // namespace tavik::platform
