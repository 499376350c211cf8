// The libcurl transport against a loopback server: when a reply counts as
// arrived, what is refused before sending, time-outs, TLS verification and
// the redirects that would leave TLS.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/curl_transport.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;
using test::CannedReply;

// Each test gets its own loopback server and transport; post() builds a POST to that server, and
// tests change its fields before sending.
class CurlTransportTest : public ::testing::Test {
 protected:
  test::LoopbackHttpServer server;
  std::shared_ptr<CurlTransport> transport = CurlTransport::create().value();

  // Defaults of 2 s to connect and 10 s in all keep a hung request from hanging the test; tests
  // that probe time-outs or limits override them.
  HttpRequest post(std::string path, std::string body = "x") {
    HttpRequest r;
    r.method = "POST";
    r.url = server.url() + path;
    r.body = std::move(body);
    r.connect_timeout = 2s;
    r.timeout = 10s;
    return r;
  }
};

TEST_F(CurlTransportTest, ReplyArrivesWithItsHeadersBeforeTheBody) {
  CannedReply stalled{.status = 201, .headers = {{"X-Kind", "stalled"}}, .body = "0123456789"};
  // The server sends the status and headers, then only the first 4 of the 10 body bytes, and goes
  // quiet.
  stalled.stall_after = 4;
  server.reply("/stall", stalled);
  auto request = post("/stall");
  // The 500 ms limit covers the whole request, yet send() still succeeds: the reply counts as
  // arrived once its headers are in, and only the body read runs into the time-out.
  request.timeout = 500ms;
  auto reply = transport->send(request);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)->status(), 201);
  bool found = false;
  for (const auto& h : (*reply)->headers()) found = found || (h.name == "X-Kind" && h.value == "stalled");
  EXPECT_TRUE(found);
  auto body = (*reply)->read_body();
  ASSERT_FALSE(body.ok());
  EXPECT_NE(body.error().find("timed out"), std::string::npos) << body.error();
}

TEST_F(CurlTransportTest, FinalReplyAfterRedirectAndUnreadBodies) {
  server.reply("/from", {.status = 308, .headers = {{"Location", "/to"}, {"X-Hop", "first"}}, .body = "hop"});
  server.reply("/to", {.status = 200, .headers = {{"X-Hop", "last"}}, .body = "final body"});
  // Three rounds, so the round after the unread reply (i == 1) shows the transport still works
  // after a body was left unread.
  for (int i = 0; i < 3; ++i) {
    auto reply = transport->send(post("/from"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), 200);
    std::vector<std::string> hops;
    for (const auto& h : (*reply)->headers()) {
      if (h.name == "X-Hop") hops.push_back(h.value);
    }
    // Headers of the followed 308 hop (X-Hop "first") must not leak into the final reply's
    // headers.
    EXPECT_EQ(hops, std::vector<std::string>{"last"});
    if (i == 1) continue;  // dropped unread: the next request still works
    EXPECT_EQ((*reply)->read_body().value(), "final body");
  }
  // A 3xx without a Location is a reply like any other.
  server.reply("/nowhere", {.status = 302, .body = "stay"});
  auto reply = transport->send(post("/nowhere"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ((*reply)->status(), 302);
}

TEST_F(CurlTransportTest, ARedirectThatIsNotFollowedIsTheFinalReply) {
  std::string port = std::to_string(server.port());
  // Eleven hops in a row, one more than are followed.
  for (int i = 0; i <= 10; ++i) {
    server.reply(
        "/hop" + std::to_string(i),
        {.status = 307, .headers = {{"Location", "/hop" + std::to_string(i + 1)}, {"X-Hop", std::to_string(i)}}});
  }
  // Never reached: /hop10 answers with a redirect to /hop11, and that redirect is the one not
  // followed.
  server.reply("/hop11", {.status = 200});
  struct Case {
    std::string path;
    int status;
    std::string location;
  } cases[] = {
      {"/ftp", 302, "ftp://127.0.0.1:" + port + "/"},
      {"/file", 301, "file:///etc/hostname"},
      {"/loop", 308, "/loop"},
      {"/hop0", 307, "/hop11"},
  };
  // For /hop0 the transport follows /hop0 to /hop10 (ten redirects, eleven requests), then hands
  // back /hop10's own 307, whose Location still names /hop11.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The /hop paths are registered above; the other cases get a single redirect with the case's
    // status and Location.
    if (!c.path.starts_with("/hop")) server.reply(c.path, {.status = c.status, .headers = {{"Location", c.location}}});
    auto reply = transport->send(post(c.path));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), c.status);
    std::optional<std::string> location;
    for (const auto& h : (*reply)->headers()) {
      if (h.name == "Location") location = h.value;
    }
    // The Location of a redirect that is not followed reaches the caller unchanged, including
    // ftp:, file: and the self-loop.
    EXPECT_EQ(location, c.location);
  }
}

TEST_F(CurlTransportTest, BodiesPastTheLimitFailWithoutBeingRead) {
  struct Case {
    std::string name;
    CannedReply reply;
    bool fits;
  } cases[] = {
      {"exactly the limit", {.body = std::string(1000, 'x')}, true},
      {"one byte more", {.body = std::string(1001, 'x')}, false},
      // Announces a gigabyte and sends a little more than the limit, then
      // nothing: waiting for the rest would end in the time-out.
      {"endless",
       {.headers = {{"Content-Length", "1000000000"}}, .body = std::string(100000, 'x'), .stall_after = 100000},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("/big", c.reply);
    auto request = post("/big");
    // With a 1000-byte limit, 1000 bytes still pass and 1001 fail; the limit is inclusive.
    request.body_limit = 1000;
    // The long time-out means the endless case can only meet the expected size error if reading
    // stops as soon as more than 1000 bytes have come, not when the time-out ends the wait.
    request.timeout = 20s;
    auto reply = transport->send(request);
    ASSERT_TRUE(reply.ok()) << reply.error();
    auto body = (*reply)->read_body();
    if (c.fits) {
      ASSERT_TRUE(body.ok()) << body.error();
      EXPECT_EQ(body->size(), 1000u);
    } else {
      ASSERT_FALSE(body.ok());
      // The exact wording is checked, with the limit's value in it.
      EXPECT_EQ(body.error(), "the reply body is larger than 1000 bytes");
    }
  }
}

TEST_F(CurlTransportTest, RefusesUnsafeRequestsBeforeSending) {
  std::vector<HttpRequest> bad;
  // A URL with no scheme, two schemes other than http(s), and one with no host. The first names
  // the live server's port, so any attempt to reach it would show in connections().
  for (std::string url :
       std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port()) + "/x", "ftp://127.0.0.1/x",
                                "dict://127.0.0.1:" + std::to_string(server.port()), "http://"}) {
    auto r = post("/x");
    r.url = url;
    bad.push_back(r);
  }
  // Headers that would split into a second header (CR LF, bare LF), carry a NUL, have an invalid
  // or empty name, or give a Content-Length (99) that disagrees with the 1-byte body "x".
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{{"X-A", "one\r\nX-B: two"},
                                                                             {"X-A", "one\ntwo"},
                                                                             {"X-A", std::string("a\0b", 3)},
                                                                             {"Bad Name", "v"},
                                                                             {"", "v"},
                                                                             {"Content-Length", "99"}}) {
    auto r = post("/x");
    r.headers.push_back({name, value});
    bad.push_back(r);
  }
  auto r = post("/x");
  // A method with a space in it would break the request line.
  r.method = "PO ST";
  bad.push_back(r);
  for (const auto& request : bad) {
    EXPECT_FALSE(transport->send(request).ok()) << request.url;
  }
  // Zero connections shows that every refusal above happened before any socket was opened.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(CurlTransportTest, SendsExactlyTheGivenHeaders) {
  server.reply("/h", {.status = 204});
  auto request = post("/h", "body");
  // Content-Length here matches the 4-byte body, so unlike the 99 above it is accepted; an empty
  // value must still go out as a header.
  request.headers = {{"Content-Length", "4"}, {"X-Empty", ""}, {"User-Agent", "Tavik/0.1.0"}};
  ASSERT_TRUE(transport->send(request).ok());
  auto got = server.requests().at(0);
  // Sent once: the transport must not add a Content-Length of its own beside the caller's.
  EXPECT_EQ(got.header_count("Content-Length"), 1u);
  EXPECT_EQ(got.header("Content-Length"), "4");
  EXPECT_EQ(got.header("X-Empty"), "");
  EXPECT_EQ(got.header("User-Agent"), "Tavik/0.1.0");
  // Nothing beyond the given headers is added to the POST, such as a Content-Type or an Expect.
  EXPECT_EQ(got.header_count("Content-Type"), 0u);
  EXPECT_EQ(got.header_count("Expect"), 0u);
  EXPECT_EQ(got.body, "body");
}

TEST_F(CurlTransportTest, ConnectTimeOutIsItsOwn) {
  test::FullListenQueue nowhere;
  auto request = post("/x");
  request.url = nowhere.url() + "/x";
  // The connect limit is 100 times shorter than the whole request's 20 s, so an error naming both
  // connect and timeout shows which limit ended it.
  request.connect_timeout = 200ms;
  request.timeout = 20s;
  auto reply = transport->send(request);
  ASSERT_FALSE(reply.ok());
  // Ended by the connect time-out, not by the whole request's.
  // libcurl words it "Failed to connect ... Timeout" or "Connection timeout
  // after 200 ms", depending on where the handshake stood.
  std::string text = reply.error();
  // Lower-cased so that either of libcurl's wordings matches both searches.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("connect"), std::string::npos) << reply.error();
  EXPECT_NE(text.find("timeout"), std::string::npos) << reply.error();
}

TEST(CurlTls, RefusesACertificateOutsideTheTrustStore) {
  test::TempDir dir;
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  test::ChildProcess make({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(make.wait(20s), 0);
  // Port 0 lets openssl pick a free port; its output goes to descriptor 3, where the loop below
  // reads its lines.
  test::ChildProcess tls(
      {"sh", "-c", "exec openssl s_server -accept 127.0.0.1:0 -www -cert " + cert + " -key " + key + " >&3"}, {}, 3);
  std::optional<std::string> port;
  while (auto line = tls.read_line(10s)) {
    if (line->starts_with("ACCEPT 127.0.0.1:")) {
      port = line->substr(17);
      break;
    }
  }
  ASSERT_TRUE(port) << "openssl s_server did not start";
  // Made without an authority file, unlike the redirect tests below.
  auto transport = CurlTransport::create().value();
  HttpRequest request;
  request.url = "https://127.0.0.1:" + *port + "/";
  // The refusal comes at once; the long time-outs only keep a busy machine
  // (the handshake under the sanitizers) from ending the wait first.
  request.connect_timeout = 30s;
  request.timeout = 30s;
  auto reply = transport->send(request);
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("certificate"), std::string::npos) << reply.error();
  tls.stop();
}

// The transports' test server (tests/support/http_test_server.py) with its
// HTTPS port, and the transport trusting the server's test authority.
class CurlTlsRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string ports_file = (dir / "ports").string();
    server.emplace(std::vector<std::string>{"python3", TAVIK_SOURCE_DIR "/tests/support/http_test_server.py",
                                            ports_file, "--tls", dir.path().string()});
    // Making the test authority's keys takes a few seconds on a busy machine.
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(ports_file); }, 60s));
    std::ifstream in(ports_file);
    std::string tag;
    int http = 0, other = 0, queue = 0, pid = 0;
    in >> tag >> http >> other >> queue >> pid >> tls_port;
    ASSERT_EQ(tag, "PORTS");
    ASSERT_GT(tls_port, 0);
    // The transport is given the test authority's certificate from the server's folder so the
    // HTTPS handshake succeeds.
    transport = CurlTransport::create((dir / "ca.pem").string()).value();
  }
  void TearDown() override {
    if (server) server->stop();
  }

  std::string https_url() const { return "https://localhost:" + std::to_string(tls_port); }

  test::TempDir dir;
  std::optional<test::ChildProcess> server;
  int tls_port = 0;
  std::shared_ptr<CurlTransport> transport;
  test::LoopbackHttpServer plain;  // where a redirect to http would lead
};

TEST_F(CurlTlsRedirectTest, NeverFollowsARedirectFromHttpsToHttp) {
  plain.reply("/signin", {.status = 200, .body = "{}"});
  std::string to_plain = plain.url() + "/signin";
  // From plain http to https, and back to http on the next hop.
  plain.reply("/up", {.status = 302, .headers = {{"Location", https_url() + "/redirect?code=307&to=" + to_plain}}});
  struct Case {
    std::string name;
    std::string url;
    int status;
  } cases[] = {
      {"307 keeps the body", https_url() + "/redirect?code=307&to=" + to_plain, 307},
      {"308 keeps the body", https_url() + "/redirect?code=308&to=" + to_plain, 308},
      {"301 turns the request into a GET", https_url() + "/redirect?code=301&to=" + to_plain, 301},
      {"a scheme in capitals", https_url() + "/redirect?code=302&to=HTTP://127.0.0.1:" +
                                   std::to_string(plain.port()) + "/signin", 302},
      {"after a hop from http to https", plain.url() + "/up", 307},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.method = "POST";
    request.url = c.url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"email":"a@b.c","password":"secret"})";
    request.connect_timeout = 30s;  // the connect includes the handshake with a Python server
    request.timeout = 30s;
    auto reply = transport->send(request);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), c.status);
    std::optional<std::string> location;
    for (const auto& h : (*reply)->headers()) {
      if (h.name == "Location") location = h.value;
    }
    // The reply handed back is the redirect itself, still pointing at the plain server.
    EXPECT_TRUE(location && location->ends_with("/signin")) << location.value_or("no Location");
    // The test expects the body of a redirect that is not followed to be unreadable.
    EXPECT_FALSE((*reply)->read_body().ok());
  }
  // No request, whichever method, may reach the plain /signin path, which would carry the
  // credentials unencrypted.
  for (const auto& r : plain.requests()) EXPECT_NE(r.path, "/signin") << "sent in the clear: " << r.body;

  // Redirects that stay on TLS, or lead to it, are followed.
  for (std::string url : {https_url() + "/redirect?code=307&to=/echo", plain.url() + "/tls"}) {
    SCOPED_TRACE(url);
    plain.reply("/tls", {.status = 308, .headers = {{"Location", https_url() + "/echo"}}});
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = "payload";
    request.connect_timeout = 30s;
    request.timeout = 30s;
    auto reply = transport->send(request);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)->status(), 200);
    auto body = (*reply)->read_body();
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_NE(body->find("\"body\": \"7061796c6f6164\""), std::string::npos) << *body;
  }
}

}  // namespace
}  // namespace tavik::platform
