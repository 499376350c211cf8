// The three requests on the wire and every reply rule, against a loopback
// server through the real HTTP client.

#include <gtest/gtest.h>

#include <thread>

#include "api/multipart.h"
#include "api/server_api.h"
#include "support/loopback_http_server.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackHttpServer;

// Turns a result into "ok" or its error's user-facing text, so a table can compare both in one
// column.
std::string outcome(const Result<void, ApiError>& r) { return r ? "ok" : r.error().describe(); }
template <class T>
std::string outcome(const Result<T, ApiError>& r) {
  return r ? "ok" : r.error().describe();
}

// The expected texts for each failing outcome, compared exactly.
constexpr std::string_view kUnauthorized = "Sign in to Tavik first.";
constexpr std::string_view kUnreachable = "Can't reach the Tavik server. Check your connection and try again.";
constexpr std::string_view kBusy = "Tavik is busy. Try again in a moment.";
constexpr std::string_view kServer = "Something went wrong on the Tavik server.";
constexpr std::string_view kRejected = "The request was rejected.";

class ServerApi : public ::testing::Test {
 protected:
  LoopbackHttpServer server;
  // One client with 2 s to connect and 10 s per request serves every test in the fixture unless a
  // test builds its own.
  std::shared_ptr<HttpClient> client = build_http_client({2s, 10s});
  // The zero byte, 0x80, 0xFF and CRLF check that the audio reaches the wire unchanged.
  const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0x80, 0xFF, '\r', '\n'};

  // Each request with a reply that decodes, so that only the status decides.
  std::vector<std::string> all_three(int status) {
    std::string signed_in = status >= 200 && status < 300 ? R"({"token":"t","email":"e"})" : "{}";
    std::string text = status >= 200 && status < 300 ? R"({"text":"hi"})" : "{}";
    // Every path is registered again on each call, so the status table below can change the reply
    // per case.
    server.reply(std::string(kSignInPath), CannedReply::json(status, signed_in));
    server.reply(std::string(kSignOutPath), CannedReply::json(status, "{}"));
    server.reply(std::string(kTranscribePath), CannedReply::json(status, text));
    return {outcome(request_sign_in(*client, server.url(), "e", "p")),
            outcome(request_sign_out(*client, server.url(), "tok")),
            outcome(transcribe(*client, server.url(), "tok", wav, "en"))};
  }
};

// Any 2xx is ok, 401 and 403 ask the user to sign in, 429 and 503 mean busy, and every other
// status, 3xx included, is a server error; 400 is absent because its body picks the text.
TEST_F(ServerApi, StatusTableIsTheSameForAllThreeRequests) {
  struct Case {
    int status;
    std::string_view want;
  } cases[] = {
      {200, "ok"},    {201, "ok"},    {299, "ok"},          {300, kServer}, {302, kServer},
      {304, kServer}, {399, kServer}, {401, kUnauthorized}, {402, kServer}, {403, kUnauthorized},
      {404, kServer}, {418, kServer}, {428, kServer},       {429, kBusy},   {430, kServer},
      {500, kServer}, {502, kServer}, {503, kBusy},         {504, kServer}, {599, kServer},
  };
  for (const auto& c : cases) {
    auto got = all_three(c.status);
    for (const auto& g : got) EXPECT_EQ(g, c.want) << "status " << c.status;
  }
}

// A 400 body's message is chosen the same way for all three requests; an empty body, HTML, JSON
// with no string, trailing text, nesting 200 deep or invalid UTF-8 all give the generic rejection,
// while whitespace around a JSON string is allowed.
TEST_F(ServerApi, BadRequestBodiesGiveTheServersText) {
  struct Case {
    std::string body;
    std::string_view want;
  } cases[] = {
      {R"({"detail":"Invalid e-mail or password."})", "Invalid e-mail or password."},
      {R"({"detail":["Account disabled.","other"]})", "Account disabled."},
      {R"({"password":["Too short."],"email":["Enter a valid e-mail."]})", "Enter a valid e-mail."},
      {R"({"email":["Enter a valid e-mail."],"password":["Too short."]})", "Enter a valid e-mail."},
      {R"({"detail":""})", ""},
      {"", kRejected},
      {"<html><body>Bad Request</body></html>", kRejected},
      {R"({"code":400,"ids":[1,2,3.5]})", kRejected},
      {R"({"detail":"x"} trailing)", kRejected},
      {std::string(200, '[') + std::string(200, ']'), kRejected},
      {"\"not \xff utf-8\"", kRejected},
      {" \"spaced\"\n", "spaced"},
  };
  for (const auto& c : cases) {
    server.reply(std::string(kSignInPath), CannedReply::json(400, c.body));
    server.reply(std::string(kTranscribePath), CannedReply::json(400, c.body));
    server.reply(std::string(kSignOutPath), CannedReply::json(400, c.body));
    EXPECT_EQ(outcome(request_sign_in(*client, server.url(), "e", "p")), c.want) << c.body;
    EXPECT_EQ(outcome(transcribe(*client, server.url(), "tok", wav, "")), c.want) << c.body;
    EXPECT_EQ(outcome(request_sign_out(*client, server.url(), "tok")), c.want) << c.body;
  }
}

// A 200 body must decode: JSON escapes, surrogate pairs included, are decoded into UTF-8 and the
// text keeps its spaces; anything else, including a duplicate text key, is a Server error.
TEST_F(ServerApi, SuccessBodiesMustDecode) {
  struct Case {
    std::string body;
    std::optional<std::string> text;  // nothing: Server
  } transcripts[] = {
      {R"({"text":"Hello, world."})", "Hello, world."},
      {R"({"duration":2.5,"text":"  spaced  ","segments":[{"a":1}]})", "  spaced  "},
      {R"({"text":"gr\u00fc\u00dfe \ud83d\ude00"})", "grüße 😀"},
      {R"(["as array"])", "as array"},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"transcript":"x"})", std::nullopt},
      {R"({"text":42})", std::nullopt},
      {R"({"text":"a","text":"b"})", std::nullopt},
  };
  for (const auto& c : transcripts) {
    server.reply(std::string(kTranscribePath), CannedReply::json(200, c.body));
    auto got = transcribe(*client, server.url(), "tok", wav, "");
    if (c.text) {
      EXPECT_EQ(got.ok() ? *got : got.error().describe(), *c.text) << c.body;
    } else {
      EXPECT_EQ(outcome(got), kServer) << c.body;
    }
  }
  server.reply(std::string(kSignInPath), CannedReply::json(200, R"({"email":"a@b.example","token":"k","x":null})"));
  auto signed_in = request_sign_in(*client, server.url(), "a@b.example", "p");
  ASSERT_TRUE(signed_in.ok());
  EXPECT_EQ(*signed_in, (SignedIn{"k", "a@b.example"}));
  // A sign-in reply without an email fails the same way as a bad transcript.
  server.reply(std::string(kSignInPath), CannedReply::json(200, R"({"token":"k"})"));
  EXPECT_EQ(outcome(request_sign_in(*client, server.url(), "a@b.example", "p")), kServer);
}

// The base ends in two slashes and the target shows both are dropped; the password's quote and
// newline arrive escaped, the body's length is stated exactly, no Expect header is sent and
// sign-in carries no Authorization.
TEST_F(ServerApi, SignInOnTheWire) {
  server.reply(std::string(kSignInPath), CannedReply::json(200, R"({"token":"k","email":"a@b.example"})"));
  ASSERT_TRUE(request_sign_in(*client, server.url() + "//", "a@b.example", "p\"w\n").ok());
  auto got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/accounts/signin/");
  EXPECT_EQ(got.body, "{\"client\":\"desktop\",\"email\":\"a@b.example\",\"password\":\"p\\\"w\\n\"}");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
  EXPECT_EQ(got.header("User-Agent"), "Tavik/0.1.0");
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header_count("Authorization"), 0u);
  EXPECT_EQ(got.header_count("Expect"), 0u);
}

// Sign-out never parses a success body, so "not even JSON" with 200 is still ok; the request
// carries the token header but no body or Content-Type.
TEST_F(ServerApi, SignOutOnTheWire) {
  server.reply(std::string(kSignOutPath), {.status = 200, .body = "not even JSON"});
  ASSERT_TRUE(request_sign_out(*client, server.url(), "abc123").ok());
  auto got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/accounts/signout/");
  EXPECT_EQ(got.header("Authorization"), "Token abc123");
  EXPECT_EQ(got.header("User-Agent"), "Tavik/0.1.0");
  EXPECT_EQ(got.header_count("Content-Type"), 0u);
  EXPECT_EQ(got.body, "");
}

// Two transcriptions, with "de" and with no language; each body is rebuilt from the boundary in
// its own Content-Type and compared byte for byte, so the second must lack the language part.
TEST_F(ServerApi, TranscribeMultipartIsByteExact) {
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":"ok"})"));
  for (std::string language : {"de", ""}) {
    ASSERT_TRUE(transcribe(*client, server.url(), "tok", wav, language).ok());
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::string boundaries[2];
  for (int i = 0; i < 2; ++i) {
    const auto& got = reqs[i];
    EXPECT_EQ(got.target, "/api/dictation/transcribe/");
    EXPECT_EQ(got.header("Authorization"), "Token tok");
    auto type = got.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string b = type.substr(prefix.size());
    boundaries[i] = b;
    ASSERT_EQ(b.size(), 67u);
    std::string want = "--" + b +
                       "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n"
                       "Content-Type: audio/wav\r\n\r\n" +
                       std::string(wav.begin(), wav.end()) + "\r\n";
    if (i == 0) want += "--" + b + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n";
    want += "--" + b + "--\r\n";
    EXPECT_EQ(got.body, want);
    EXPECT_EQ(got.header_count("Content-Length"), 1u);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(want.size()));
    EXPECT_EQ(got.body.find("name=\"language\"") != std::string::npos, i == 0);
  }
  // Each request draws a fresh boundary.
  EXPECT_NE(boundaries[0], boundaries[1]);
}

// A token carrying a header line, and bases that lack a scheme, use ftp or gopher, hold a space or
// leave an IPv6 bracket open, all fail as Unreachable before any connection, so the server counts
// none.
TEST_F(ServerApi, NothingReachesTheNetworkForARefusedRequest) {
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":"ok"})"));
  EXPECT_EQ(outcome(transcribe(*client, server.url(), "tok\nX-Injected: 1", wav, "")), kUnreachable);
  EXPECT_EQ(outcome(request_sign_out(*client, server.url(), "tok\r\n")), kUnreachable);
  std::string port = std::to_string(server.port());
  for (std::string base :
       std::vector<std::string>{"127.0.0.1:" + port, "ftp://127.0.0.1:" + port, "gopher://127.0.0.1:" + port,
                                "http://127.0.0.1:" + port + " /x", "http://[::1"}) {
    EXPECT_EQ(outcome(request_sign_in(*client, base, "e", "p")), kUnreachable) << base;
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(server.requests().empty());
}

// A 307 is followed with the same method and the same body to the new path on the same server.
TEST_F(ServerApi, RedirectsAreFollowedOverHttpOnly) {
  server.reply(std::string(kTranscribePath), {.status = 307, .headers = {{"Location", "/moved/"}}, .body = "moved"});
  server.reply("/moved/", CannedReply::json(200, R"({"text":"after the move"})"));
  EXPECT_EQ(outcome(transcribe(*client, server.url(), "tok", wav, "en")), "ok");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/moved/");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, reqs[0].body);

  // A redirect that is not followed is a 3xx reply that reached us: the
  // server answered, so it is not unreachable.
  for (std::string target : std::vector<std::string>{"ftp://127.0.0.1:" + std::to_string(server.port()) + "/",
                                                     "file:///etc/hostname", std::string(kSignOutPath)}) {
    server.reply(std::string(kSignOutPath), {.status = 302, .headers = {{"Location", target}}});
    EXPECT_EQ(outcome(request_sign_out(*client, server.url(), "tok")), kServer) << target;
  }
}

// A text of kReplyBodyLimit bytes plus its JSON framing exceeds the limit, so the 200 gives Server
// and the 400 gives the generic rejection rather than the huge message.
TEST_F(ServerApi, RepliesLongerThanTheLimitAreNotRead) {
  std::string huge(kReplyBodyLimit, 'a');
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":")" + huge + "\"}"));
  server.reply(std::string(kSignInPath), CannedReply::json(400, R"({"detail":")" + huge + "\"}"));
  EXPECT_EQ(outcome(transcribe(*client, server.url(), "tok", wav, "")), kServer);
  auto rejected = outcome(request_sign_in(*client, server.url(), "e", "p"));
  // A wrong long text is reported by its size, not printed whole.
  EXPECT_EQ(rejected.size() < 100 ? rejected : "a text of " + std::to_string(rejected.size()) + " bytes", kRejected);
  // Just under the limit is read whole.
  std::string text(kReplyBodyLimit - 20, 'b');
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":")" + text + "\"}"));
  auto got = transcribe(*client, server.url(), "tok", wav, "");
  ASSERT_TRUE(got.ok()) << got.error().describe();
  EXPECT_EQ(got->size(), text.size());
}

// Three sign-outs one after another open a single connection. Then six threads share the client;
// each clip has its own length, the handler echoes the body length, and the expected text is the
// multipart length computed with a 67-character placeholder of the same size as a real boundary,
// so a crossed or altered reply shows as a mismatch.
TEST_F(ServerApi, ConnectionsAreReusedAndTheClientIsShared) {
  server.reply(std::string(kSignOutPath), {.status = 204});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(request_sign_out(*client, server.url(), "tok").ok());
  EXPECT_EQ(server.connections(), 1);

  server.handle(std::string(kTranscribePath), [](const test::RecordedRequest& r) {
    return CannedReply::json(200, R"({"text":")" + std::to_string(r.body.size()) + "\"}");
  });
  std::vector<std::thread> threads;
  std::vector<std::string> failures[6];
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> clip(1000 * (t + 1) + i, 7);
        std::string want = std::to_string(multipart_body(std::string(67, 'x'), clip, "").size());
        auto got = transcribe(*client, server.url(), "tok", clip, "");
        if (!got || *got != want) failures[t].push_back(got ? *got : got.error().describe());
      }
    });
  }
  for (auto& th : threads) th.join();
  // gtest streams f.front() only when the check fails, so an empty list is never read.
  for (auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
}

// Short injected time-outs: 300 ms to connect, 600 ms for the whole request.
class TimeOuts : public ServerApi {
 protected:
  std::shared_ptr<HttpClient> quick = build_http_client({300ms, 600ms});
};

// The full listen queue never completes a connection; the first client allows 20 s in total, so
// its 300 ms connect limit alone must end the call, and both requests report Unreachable.
TEST_F(TimeOuts, NoConnectionIsUnreachable) {
  test::FullListenQueue nowhere;
  // The total time-out is long here: only the connect time-out ends the wait early.
  auto patient_connect = build_http_client({300ms, 20s});
  EXPECT_EQ(outcome(request_sign_in(*patient_connect, nowhere.url(), "e", "p")), kUnreachable);
  EXPECT_EQ(outcome(transcribe(*quick, nowhere.url(), "tok", wav, "")), kUnreachable);
}

// A reply held 5 s passes the 600 ms total before any status arrives, which counts as Unreachable,
// not Server.
TEST_F(TimeOuts, NoStatusInTimeIsUnreachable) {
  auto slow = CannedReply::json(200, R"({"text":"late"})");
  slow.delay = 5s;
  server.reply(std::string(kTranscribePath), slow);
  server.reply(std::string(kSignOutPath), slow);
  EXPECT_EQ(outcome(transcribe(*quick, server.url(), "tok", wav, "")), kUnreachable);
  EXPECT_EQ(outcome(request_sign_out(*quick, server.url(), "tok")), kUnreachable);
}

// With the body stalled after the status, transcription's 200 gives Server and sign-in's 400 gives
// the generic rejection once the quick client's total time runs out.
TEST_F(TimeOuts, StalledBodiesByStatus) {
  auto stalled = [](int status, std::string body) {
    auto r = CannedReply::json(status, std::move(body));
    r.stall_after = 5;
    return r;
  };
  server.reply(std::string(kTranscribePath), stalled(200, R"({"text":"never complete"})"));
  server.reply(std::string(kSignInPath), stalled(400, R"({"detail":"never complete"})"));
  server.reply(std::string(kSignOutPath), stalled(200, R"({"ignored":"body"})"));
  EXPECT_EQ(outcome(transcribe(*quick, server.url(), "tok", wav, "")), kServer);
  EXPECT_EQ(outcome(request_sign_in(*quick, server.url(), "e", "p")), kRejected);
  // Sign-out does not read the body, so a stalled one does not matter.
  EXPECT_EQ(outcome(request_sign_out(*client, server.url(), "tok")), "ok");
}

}  // namespace
}  // namespace tavik
