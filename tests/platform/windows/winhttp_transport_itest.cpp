// The WinHTTP transport against a loopback server run as a Unix program:
// when a reply counts as arrived, what is sent, redirects (none from https
// to http), time-outs, the body limit and what is refused before sending.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <windows.h>
#include <wincrypt.h>

#include <fmt/format.h>

#include "core/json_reader.h"
#include "platform/windows/facilities.h"
#include "unix_http_server.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

// Returns the value of the first header whose name matches exactly, case included; nullopt when
// none does.
std::optional<std::string> header_of(const HttpReply& reply, std::string_view name) {
  for (const auto& h : reply.headers()) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

// Two lowercase hex digits per byte, e.g. a newline becomes 0a, so bodies with NULs or non-ASCII
// bytes compare as plain text.
std::string to_hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// What the server's /echo saw.
struct Echo {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body_hex;

  // Collects every value of the header whose name matches, ignoring case; an empty vector means it
  // was not sent, and a one-element vector means it was sent once.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        out.push_back(v);
      }
    }
    return out;
  }
};

// On JSON that does not parse, the failure is recorded and an empty Echo is returned, so later
// field checks fail instead of the test stopping.
Echo parse_echo(const std::string& body) {
  auto json = parse_json(body);
  EXPECT_TRUE(json.ok()) << body;
  Echo e;
  if (!json) return e;
  e.method = json->find("method")->as_string();
  e.path = json->find("path")->as_string();
  e.body_hex = json->find("body")->as_string();
  for (const auto& pair : json->find("headers")->items()) {
    e.headers.emplace_back(pair.items().at(0).as_string(), pair.items().at(1).as_string());
  }
  return e;
}

// Each test gets its own server and transport, so counts from /count start at zero.
class WinHttpTransportTest : public ::testing::Test {
 protected:
  test::UnixHttpServer server;
  std::shared_ptr<HttpTransport> transport = create_winhttp_transport().value();

  void SetUp() override { ASSERT_TRUE(server.started()); }

  // The connect and whole-request time-outs are set on every request; tests override them where a
  // time-out is under test.
  HttpRequest request(std::string path, std::string method = "GET", std::string body = "") {
    HttpRequest r;
    r.method = std::move(method);
    r.url = server.url() + path;
    r.body = std::move(body);
    r.connect_timeout = 5s;
    r.timeout = 20s;
    return r;
  }

  // Sends the request, expects a 200 and parses /echo's answer; any failure yields an empty Echo.
  Echo echo(const HttpRequest& r) {
    auto reply = transport->send(r);
    EXPECT_TRUE(reply.ok()) << reply.error();
    if (!reply) return {};
    EXPECT_EQ((*reply)->status(), 200);
    auto body = (*reply)->read_body();
    EXPECT_TRUE(body.ok()) << body.error();
    return body ? parse_echo(*body) : Echo{};
  }

  // How many requests the server has served, not counting /count itself; -1 when it cannot be
  // read.
  int served() {
    auto reply = transport->send(request("/count"));
    if (!reply) return -1;
    auto body = (*reply)->read_body();
    return body ? std::stoi(*body) : -1;
  }
};

TEST_F(WinHttpTransportTest, StatusHeadersAndBodyOfTheReply) {
  // Error statuses are replies like any other: send succeeds and the body is readable.
  for (int status : {200, 201, 400, 401, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    auto reply = transport->send(request("/status/" + std::to_string(status)));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), status);
    EXPECT_EQ(header_of(**reply, "X-Kind"), "canned");
    EXPECT_EQ((*reply)->read_body().value(), "status " + std::to_string(status));
  }
  // A reply dropped unread leaves the transport as it was.
  ASSERT_TRUE(transport->send(request("/bytes/100000")).ok());
  auto reply = transport->send(request("/status/204"));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)->status(), 204);
}

TEST_F(WinHttpTransportTest, SendsAMultipartPostExactlyAsGiven) {
  std::string boundary = "0123456789abcdef-0123456789abcdef-0123456789abcdef-0123456789abcdef";
  // The length 18 keeps the embedded NULs that a C-string constructor would cut off; the bytes
  // also include non-ASCII, CR LF and dashes, so the body must be sent byte for byte.
  std::string wav("RIFF\0\0\0\0WAVE\xff\xfe\r\n--", 18);
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n"
                     "Content-Type: audio/wav\r\n\r\n" +
                     wav + "\r\n--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n--" + boundary + "--\r\n";
  auto r = request("/echo", "POST", body);
  // The caller's own Content-Length and an empty header value must both reach the server
  // unchanged.
  r.headers = {{"Authorization", "Token abc"},
               {"Content-Type", "multipart/form-data; boundary=" + boundary},
               {"Content-Length", std::to_string(body.size())},
               {"User-Agent", "Tavik/0.1.0"},
               {"X-Empty", ""}};
  auto got = echo(r);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/echo");
  EXPECT_EQ(got.body_hex, to_hex(body));
  EXPECT_EQ(got.values("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(got.values("Content-Type"), std::vector<std::string>{"multipart/form-data; boundary=" + boundary});
  EXPECT_EQ(got.values("Authorization"), std::vector<std::string>{"Token abc"});
  EXPECT_EQ(got.values("User-Agent"), std::vector<std::string>{"Tavik/0.1.0"});
  EXPECT_EQ(got.values("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(got.values("X-Empty"), std::vector<std::string>{""});
  // No Expect header is added, so the body is sent without waiting for a 100 Continue.
  EXPECT_TRUE(got.values("Expect").empty());
  EXPECT_TRUE(got.values("Cookie").empty());

  // Without a Content-Type of the caller's, none is sent.
  auto plain = echo(request("/echo", "POST", "x"));
  // For a body the caller gave no Content-Type, the transport adds none of its own.
  EXPECT_TRUE(plain.values("Content-Type").empty());
  EXPECT_EQ(plain.values("Content-Length"), std::vector<std::string>{"1"});
}

TEST_F(WinHttpTransportTest, ReplyArrivesWithItsHeadersBeforeTheBody) {
  // /stall sends status and headers, then never sends the body.
  auto r = request("/stall");
  // A 4 s limit for the whole request lets send return after the headers and leaves read_body to
  // fail when the time runs out.
  r.timeout = 4s;
  auto reply = transport->send(r);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)->status(), 201);
  EXPECT_EQ(header_of(**reply, "X-Kind"), "stalled");
  // The whole request's time-out ends the body's wait.
  auto body = (*reply)->read_body();
  ASSERT_FALSE(body.ok());
  EXPECT_NE(body.error().find("timed out"), std::string::npos) << body.error();
}

TEST_F(WinHttpTransportTest, FailsBeforeAnyStatus) {
  std::string closed;
  {
    // The server stops when this scope ends, so its port has no listener.
    test::UnixHttpServer gone;
    ASSERT_TRUE(gone.started());
    closed = gone.url();
  }  // stopped: nothing listens on its port any more

  struct Case {
    std::string name;
    HttpRequest request;
    std::vector<std::string> words;  // in the error text
  } cases[] = {
      {"a server that never answers", request("/never"), {"timed out"}},
      {"a closed port", request("/x"), {}},
      {"a connection that is never set up", request("/x"), {"connect", "no connection within 300 ms"}},
  };
  // 800 ms ends the wait on a server that accepts but never answers.
  cases[0].request.timeout = 800ms;
  cases[1].request.url = closed + "/x";
  // The connect limit is 300 ms and the whole request 30 s, so only the connect limit can end the
  // wait, and the error must name it.
  cases[2].request.url = "http://127.0.0.1:" + std::to_string(server.full_queue_port()) + "/x";
  cases[2].request.connect_timeout = 300ms;
  cases[2].request.timeout = 30s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = transport->send(c.request);
    // Should a reply arrive, its status is shown.
    ASSERT_FALSE(reply.ok()) << (*reply)->status();
    for (const auto& w : c.words) EXPECT_NE(reply.error().find(w), std::string::npos) << reply.error();
  }
}

TEST_F(WinHttpTransportTest, FollowsRedirectsAsEveryPlatformDoes) {
  // /redirect answers with the status in code and a Location of to.
  std::string to_echo = "/redirect?to=/echo&code=";
  struct Case {
    std::string path;
    std::string method;  // as it reaches /echo
    bool body_kept;
  } cases[] = {
      {to_echo + "301", "GET", false}, {to_echo + "302", "GET", false}, {to_echo + "303", "GET", false},
      {to_echo + "307", "POST", true}, {to_echo + "308", "POST", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = request(c.path, "POST", "payload");
    r.headers = {{"Content-Type", "text/plain"}, {"Authorization", "Token abc"}};
    auto got = echo(r);
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body_hex, c.body_kept ? to_hex("payload") : "");
    EXPECT_EQ(got.values("Content-Type").size(), c.body_kept ? 1u : 0u);
    // On the same origin Authorization stays.
    EXPECT_EQ(got.values("Authorization"), std::vector<std::string>{"Token abc"});  // same origin
  }
  // Credentials and cookies stay behind when the redirect leads to another origin.
  auto r = request("/redirect?code=307&to=" + server.other_url() + "/echo", "POST", "payload");
  r.headers = {{"Authorization", "Token abc"}, {"Cookie", "a=b"}, {"X-Kept", "yes"}};
  auto other = echo(r);
  EXPECT_EQ(other.body_hex, to_hex("payload"));
  EXPECT_TRUE(other.values("Authorization").empty());
  EXPECT_TRUE(other.values("Cookie").empty());
  EXPECT_EQ(other.values("X-Kept"), std::vector<std::string>{"yes"});
}

TEST_F(WinHttpTransportTest, ARedirectThatIsNotFollowedIsTheFinalReply) {
  std::string port = std::to_string(server.port());
  struct Case {
    std::string path;
    int status;
    std::optional<std::string> location;
  } cases[] = {
      {"/redirect?code=302&to=ftp://127.0.0.1:" + port + "/", 302, "ftp://127.0.0.1:" + port + "/"},
      {"/redirect?code=301&to=file:///etc/hostname", 301, "file:///etc/hostname"},
      {"/redirect?code=302&to=http://[::1", 302, "http://[::1"},
      {"/redirect?code=302", 302, std::nullopt},  // no Location: a reply like any other
      {"/loop", 308, "/loop"},
      {"/hop/0", 307, "/hop/11"},  // ten hops are followed, the eleventh is the reply
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = transport->send(request(c.path, "POST", "x"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), c.status);
    EXPECT_EQ(header_of(**reply, "Location"), c.location);
    if (c.path == "/hop/0") {
      // The reply after the last followed hop carries X-Hop 10.
      EXPECT_EQ(header_of(**reply, "X-Hop"), "10");
    }
  }
  // /hop/1 is one hop further along, so the ten followed hops reach a 200.
  auto nine = transport->send(request("/hop/1"));
  ASSERT_TRUE(nine.ok()) << nine.error();
  EXPECT_EQ((*nine)->status(), 200);
}

// The test server's authority among the machine's trusted roots while it
// lives (Wine's store asks nobody).
class TrustedAuthority {
 public:
  explicit TrustedAuthority(const std::string& der) {
    // If the store cannot be opened, nothing is added and trusted() stays false.
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store_) return;
    // CERT_STORE_ADD_REPLACE_EXISTING replaces a copy already in the store; added_ receives the
    // context of the added certificate.
    CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_);
    // Wine's chain check sees a root added to a store only once the store is
    // committed, and reads the roots once a process: before the first check.
    if (added_ && !CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
      // If the commit fails the certificate is taken out again, so trusted() reports false.
      CertDeleteCertificateFromStore(added_);
      added_ = nullptr;
    }
  }
  ~TrustedAuthority() {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees it too
    if (store_) CertCloseStore(store_, 0);
  }
  // Not copyable: two copies would delete the same certificate and close the same store twice.
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;
  bool trusted() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

// A URL as one query value.
std::string query_value(std::string_view url) {
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

TEST(WinHttpTls, NeverFollowsARedirectFromHttpsToHttp) {
  test::UnixHttpServer server(true);
  ASSERT_TRUE(server.started());
  // The authority is added before the transport is created and sends anything, so the first
  // certificate check already sees it.
  TrustedAuthority authority(server.authority_der());
  ASSERT_TRUE(authority.trusted()) << GetLastError();
  auto transport = create_winhttp_transport().value();
  // A POST carries a JSON body with credentials, so any hop to plain http would put them on the
  // plain port.
  auto send = [&](const std::string& url, std::string method = "POST") {
    HttpRequest r;
    r.method = std::move(method);
    r.url = url;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = r.method == "POST" ? R"({"email":"a@b.c","password":"secret"})" : "";
    r.connect_timeout = 10s;
    r.timeout = 30s;
    return transport->send(r);
  };
  // Counts requests served on the plain http port only.
  auto served = [&] {
    auto reply = send(server.url() + "/count", "GET");
    if (!reply) return -1;
    auto body = (*reply)->read_body();
    return body ? std::stoi(*body) : -1;
  };
  std::string to_plain = server.url() + "/echo";
  // An https URL that redirects with 307 to the plain /echo; the last case reaches it through an
  // http-to-https hop.
  std::string tls_to_plain = server.https_url() + "/redirect?code=307&to=" + query_value(to_plain);
  struct Case {
    std::string name;
    std::string url;
    int status;
  } cases[] = {
      {"307 keeps the body", server.https_url() + "/redirect?code=307&to=" + query_value(to_plain), 307},
      {"308 keeps the body", server.https_url() + "/redirect?code=308&to=" + query_value(to_plain), 308},
      {"301 turns the request into a GET", server.https_url() + "/redirect?code=301&to=" + query_value(to_plain),
       301},
      {"a scheme in capitals",
       server.https_url() + "/redirect?code=302&to=" + query_value("HTTP://127.0.0.1:" +
                                                                    std::to_string(server.port()) + "/echo"),
       302},
      {"after a hop from http to https", server.url() + "/redirect?code=302&to=" + query_value(tls_to_plain), 307},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is read before and after each case, so only requests made by the case count.
    int before = served();
    auto reply = send(c.url);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), c.status);
    auto location = header_of(**reply, "Location");
    EXPECT_TRUE(location && location->ends_with("/echo")) << location.value_or("no Location");
    // Only the first hop of the last case reached the plain port (the https
    // hops are served on a port of their own, and /count counts not itself).
    EXPECT_EQ(served(), before + (c.name.starts_with("after") ? 1 : 0));
  }

  // Redirects that stay on TLS, or lead to it, are followed.
  for (std::string url : {server.https_url() + "/redirect?code=307&to=/echo",
                          server.url() + "/redirect?code=308&to=" + query_value(server.https_url() + "/echo")}) {
    // These hops stay on TLS or move to it, so the body reaches /echo intact.
    SCOPED_TRACE(url);
    auto reply = send(url);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), 200);
    auto body = (*reply)->read_body();
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(parse_echo(*body).body_hex, to_hex(R"({"email":"a@b.c","password":"secret"})"));
  }
}

// The limit is 1000 bytes: exactly 1000 fits, 1001 does not, and /endless must fail once past the
// limit instead of waiting for the rest.
TEST_F(WinHttpTransportTest, BodiesPastTheLimitFailWithoutBeingRead) {
  struct Case {
    std::string path;
    bool fits;
  } cases[] = {
      {"/bytes/1000", true},
      {"/bytes/1001", false},
      // Announces a gigabyte and sends a little more than the limit, then
      // nothing: waiting for the rest would end in the time-out.
      {"/endless", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = request(c.path);
    r.body_limit = 1000;
    // With a 60 s time-out, a failure must come from the limit and not from the clock.
    r.timeout = 60s;
    auto reply = transport->send(r);
    ASSERT_TRUE(reply.ok()) << reply.error();
    auto body = (*reply)->read_body();
    if (c.fits) {
      ASSERT_TRUE(body.ok()) << body.error();
      EXPECT_EQ(body->size(), 1000u);
    } else {
      ASSERT_FALSE(body.ok());
      // The error names the limit in bytes.
      EXPECT_EQ(body.error(), "the reply body is larger than 1000 bytes");
    }
  }
}

// Each request breaks a rule: no scheme, an unsupported scheme, no host, an unclosed bracket, CR,
// LF or NUL in a header value, an empty name or one with a space, a Content-Length of 99 for a
// 1-byte body, or a method with a space.
TEST_F(WinHttpTransportTest, RefusesUnsafeRequestsBeforeSending) {
  std::string port = std::to_string(server.port());
  std::vector<HttpRequest> bad;
  for (std::string url : {"127.0.0.1:" + port + "/x", "ftp://127.0.0.1:" + port + "/x", "dict://127.0.0.1:" + port,
                          std::string("http://"), std::string("http://[::1/x")}) {
    auto r = request("/x");
    r.url = url;
    bad.push_back(r);
  }
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{{"X-A", "one\r\nX-B: two"},
                                                                             {"X-A", "one\ntwo"},
                                                                             {"X-A", std::string("a\0b", 3)},
                                                                             {"Bad Name", "v"},
                                                                             {"", "v"},
                                                                             {"Content-Length", "99"}}) {
    auto r = request("/x", "POST", "x");
    r.headers.push_back({name, value});
    bad.push_back(r);
  }
  auto r = request("/x");
  r.method = "PO ST";
  bad.push_back(r);
  for (const auto& request : bad) {
    EXPECT_FALSE(transport->send(request).ok()) << request.url;
  }
  // Zero requests served shows every refusal happened before anything was sent.
  EXPECT_EQ(served(), 0);
}

// Sets an environment variable of this process for the test's length.
class ScopedEnv {
 public:
  // The value is widened byte by byte, so only ASCII values pass through unchanged.
  ScopedEnv(const wchar_t* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableW(name, std::wstring(value.begin(), value.end()).c_str());
  }
  // Removes the variable on destruction; name_ must outlive the object, which string literals do.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

TEST_F(WinHttpTransportTest, TheProxyThatTheEnvironmentNames) {
  // The loopback server reads the absolute target a proxy gets and answers it
  // itself; the name in the address resolves nowhere.
  ScopedEnv proxy(L"http_proxy", server.url());
  auto r = request("/echo");
  // A .invalid name never resolves, so any reply proves the request went through the proxy.
  r.url = "http://tavik.invalid/echo?x=1";
  // Wine's WinHTTP names the default port in the absolute target.
  std::string target = echo(r).path;
  EXPECT_TRUE(target == "http://tavik.invalid/echo?x=1" || target == "http://tavik.invalid:80/echo?x=1") << target;

  // A no_proxy entry of .invalid sends the request directly, and the unresolvable name makes it
  // fail.
  ScopedEnv excluded(L"no_proxy", ".invalid");
  EXPECT_FALSE(transport->send(r).ok());
  ScopedEnv socks(L"http_proxy", "socks5://127.0.0.1:1");
  auto refused = transport->send(request("/echo"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the proxy scheme socks5 is not supported");
}

TEST_F(WinHttpTransportTest, OneTransportServesSeveralThreadsAtOnce) {
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  // Six threads send five requests each on the one transport, 30 in all.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string body = "thread " + std::to_string(t) + " request " + std::to_string(i);
        auto reply = transport->send(request("/echo", "POST", body));
        // Failed or non-200 replies are skipped, so they show up as a count below 30.
        if (!reply || (*reply)->status() != 200) continue;
        auto got = (*reply)->read_body();
        // Each body is a different text, so a reply only counts when /echo returns this request's
        // own bytes.
        if (got && got->find(to_hex(body)) != std::string::npos) ++right;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.load(), 30);
}

}  // namespace
}  // namespace tavik::platform
