// The platform-neutral rules of the web API: addresses, header values,
// request bodies, error texts and record decoding, with a scripted transport.

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "api/api_request.h"
#include "api/multipart.h"
#include "api/record_decoding.h"
#include "api/reply_check.h"
#include "api/server_api.h"
#include "core/json_reader.h"
#include "support/fake_http_transport.h"

namespace tavik {
namespace {

// request_url strips every trailing slash of the base, then appends the path, so "base///" becomes
// "base/api/…"; it does no other checking, which is why surrounding spaces survive here and are
// left to post_request to refuse.
TEST(RequestUrl, DropsEveryTrailingSlashAndNothingElse) {
  struct Case {
    std::string_view base, want;
  } cases[] = {
      {"https://tavik.example", "https://tavik.example/api/accounts/signin/"},
      {"https://tavik.example/", "https://tavik.example/api/accounts/signin/"},
      {"https://tavik.example//", "https://tavik.example/api/accounts/signin/"},
      {"https://tavik.example/base///", "https://tavik.example/base/api/accounts/signin/"},
      {" https://tavik.example ", " https://tavik.example /api/accounts/signin/"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_url(c.base, kSignInPath), c.want) << c.base;
}

// A base is refused unless it has an http or https scheme, in any letter case, followed by a host:
// empty text, a bare path, a schemeless host, other schemes, a scheme with no host and a leading
// space all fail.
TEST(PostRequest, RefusesAddressesThatDoNotSpeakHttp) {
  for (std::string_view base : {"", "/", "tavik.example", "ftp://tavik.example", "file:///etc", "http://",
                                "https:", "javascript:alert(1)", " https://tavik.example"}) {
    EXPECT_TRUE(post_request(base, kSignInPath).refused) << base;
  }
  for (std::string_view base : {"http://127.0.0.1:8000", "https://tavik.example", "HTTPS://Tavik.Example"}) {
    EXPECT_FALSE(post_request(base, kSignInPath).refused) << base;
  }
}

TEST(AuthorizedRequest, AcceptsOnlyHeaderValueBytes) {
  // Tab plus every byte from 0x20 to 0xFF except DEL, so bytes above 0x7F count as allowed header
  // bytes.
  std::string every_allowed = "\t";
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c != 0x7F) every_allowed += static_cast<char>(c);
  }
  auto ok = authorized_request(post_request("https://t.example", kSignOutPath), every_allowed);
  EXPECT_FALSE(ok.refused);
  ASSERT_EQ(ok.http.headers.size(), 1u);
  EXPECT_EQ(ok.http.headers[0], (HttpHeader{"Authorization", every_allowed}));

  // Index 7 falls between "Token a" and "bc", so the bad byte sits inside the value; a refused
  // request also carries no header at all.
  for (char bad : {'\n', '\r', '\0', '\x01', '\x1f', '\x7f'}) {
    std::string value = "Token abc";
    value.insert(value.begin() + 7, bad);
    auto refused = authorized_request(post_request("https://t.example", kSignOutPath), value);
    EXPECT_TRUE(refused.refused) << int(bad);
    EXPECT_TRUE(refused.http.headers.empty());
  }
}

// Members go client, email, password with no spaces; quotes and backslashes are escaped, tab and
// newline become \t and \n, while '/', non-ASCII text and DEL pass through raw.
TEST(SignInBody, IsCompactInMemberOrderWithStandardEscapes) {
  EXPECT_EQ(sign_in_body("a@b.example", "pw"), R"({"client":"desktop","email":"a@b.example","password":"pw"})");
  EXPECT_EQ(sign_in_body("\"q\"\\", "tab\there\nnew/é\x7f"),
            "{\"client\":\"desktop\",\"email\":\"\\\"q\\\"\\\\\",\"password\":\"tab\\there\\nnew/é\x7f\"}");
}

// A 67-character boundary is four groups of 16 lowercase hex digits with dashes at positions 16,
// 33 and 50, where k % 17 == 16; twenty draws must all differ.
TEST(Multipart, BoundaryIsFourHexWordsNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto b = random_boundary();
    ASSERT_EQ(b.size(), 67u);
    for (size_t k = 0; k < b.size(); ++k) {
      bool dash = k % 17 == 16;
      EXPECT_TRUE(dash ? b[k] == '-' : std::isxdigit(static_cast<unsigned char>(b[k])) && !std::isupper(b[k])) << b;
    }
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Multipart, LayoutAndLength) {
  const std::string b = "0123456789abcdef-0123456789abcdef-0123456789abcdef-0123456789abcdef";
  // The zero byte, 0xFF and CRLF check that the audio goes into the body raw and unescaped.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0xFF, '\r', '\n'};
  std::string audio = "--" + b +
                      "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n"
                      "Content-Type: audio/wav\r\n\r\n" +
                      std::string(wav.begin(), wav.end()) + "\r\n";
  std::string language = "--" + b + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n";
  std::string end = "--" + b + "--\r\n";
  EXPECT_EQ(multipart_body(b, wav, "de"), audio + language + end);
  // With an empty language the language part is left out entirely, not sent empty.
  EXPECT_EQ(multipart_body(b, wav, ""), audio + end);
  // The length rule: per part boundary + headers + content + 10, once boundary + 6.
  size_t audio_headers =
      std::string_view(
          "Content-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\nContent-Type: audio/wav")
          .size();
  // The 10 counts the leading two dashes, the CRLF after the boundary, the blank-line CRLF pair
  // after the headers and the CRLF after the content; the closing 6 is two dashes each side plus
  // CRLF.
  EXPECT_EQ(multipart_body(b, wav, "").size(), (67 + audio_headers + wav.size() + 10) + (67 + 6));
}

// A parse failure is recorded as a test failure, so every case in the table must be valid JSON.
std::optional<std::string> message_of(std::string_view json) {
  auto v = parse_json(json);
  EXPECT_TRUE(v.ok()) << json;
  return error_message(*v);
}

// The first string met wins, searching depth first: in an object "detail" is visited first, then
// the other keys in byte order, not document order, so "email" beats "password" and "z" beats "é".
// A duplicate key keeps its last value, numbers, booleans and nulls are skipped, an empty string
// still counts, and no string at all gives nullopt.
TEST(ErrorMessage, FirstTextDepthFirst) {
  struct Case {
    std::string_view json;
    std::optional<std::string> want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"({"detail":"Invalid credentials."})", "Invalid credentials."},
      {R"({"detail":["first","second"]})", "first"},
      {R"({"detail":""})", ""},
      {R"({"password":["short"],"email":["bad email","taken"]})", "bad email"},
      {R"({"email":["bad email"],"password":["short"]})", "bad email"},
      {R"({"a":{"detail":null,"z":"inner z","b":"inner b"}})", "inner b"},
      {R"({"detail":{"x":1},"b":"after detail"})", "after detail"},
      {R"({"detail":[1,null,true],"c":[[["deep"]]]})", "deep"},
      {R"({"z":"ascii z","é":"accent"})", "ascii z"},
      {R"({"k":"first value","k":"last value"})", "last value"},
      {R"([1,2.5,{"n":null},["x"]])", "x"},
      {R"({"a":1,"b":[true,false],"c":null})", std::nullopt},
      {"null", std::nullopt},
      {"42", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.json), c.want) << c.json;
}

// Every level's only string candidate is the next "detail", ending in null, so the search finds
// nothing; the test checks that 120 levels still return nullopt.
TEST(ErrorMessage, DeepDetailChainsStayCheap) {
  // Each level holds "detail" and one more member; 120 levels deep.
  std::string json;
  for (int i = 0; i < 120; ++i) json += R"({"b":0,"detail":)";
  json += "null";
  for (int i = 0; i < 120; ++i) json += "}";
  EXPECT_EQ(message_of(json), std::nullopt);
}

// A sign-in reply is an object with exactly the string members token and email, in any order and
// with extra members allowed, or a two-string array in that order; whitespace around it is
// allowed. Trailing text, a byte order mark, a missing or non-string member or a duplicate token
// are refused, unlike error_message, which keeps the last duplicate.
TEST(RecordDecoding, SignedInAndTranscript) {
  struct Case {
    std::string_view body;
    std::optional<SignedIn> want;
  } signed_in[] = {
      {R"({"token":"t1","email":"a@b.example"})", SignedIn{"t1", "a@b.example"}},
      {R"( {"email":"a@b.example","extra":{"x":[1]},"token":"t1"} )", SignedIn{"t1", "a@b.example"}},
      {R"(["t1","a@b.example"])", SignedIn{"t1", "a@b.example"}},
      {"{\"token\":\"t1\",\"email\":\"e\"}\r\n\t ", SignedIn{"t1", "e"}},
      {R"({"token":"t1"})", std::nullopt},
      {R"({"token":"t1","email":"e","token":"t2"})", std::nullopt},
      {R"({"token":1,"email":"e"})", std::nullopt},
      {R"({"token":null,"email":"e"})", std::nullopt},
      {R"(["t1"])", std::nullopt},
      {R"(["t1","e","x"])", std::nullopt},
      {R"({"token":"t1","email":"e"} x)", std::nullopt},
      {"\xEF\xBB\xBF{\"token\":\"t1\",\"email\":\"e\"}", std::nullopt},
      {R"("t1")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : signed_in) {
    auto got = decode_signed_in(c.body);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.body << ": " << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got.ok()) << c.body;
    }
  }
  // The transcript text is kept as sent, spaces included, a one-element array also decodes, and a
  // duplicate text key is refused as in sign-in.
  EXPECT_EQ(decode_transcript(R"({"language":"en","text":" hello ","duration":1.5})")->text, " hello ");
  EXPECT_EQ(decode_transcript(R"([""])")->text, "");
  for (std::string_view bad : {R"({"text":5})", R"({})", "<html>ok</html>", R"({"text":"a","text":"b"})"}) {
    EXPECT_FALSE(decode_transcript(bad).ok()) << bad;
  }
}

// 127 nested arrays parse on their own; 128 placed inside the reply's object go past the limit and
// fail the decode, even in a member the decoder would ignore.
TEST(RecordDecoding, NestingLimitAppliesToReplies) {
  std::string deep(127, '[');
  deep += std::string(127, ']');
  std::string too_deep(128, '[');
  too_deep += std::string(128, ']');
  EXPECT_TRUE(parse_json(deep).ok());
  std::string body = R"({"token":"t","email":"e","x":)" + too_deep + "}";
  EXPECT_FALSE(decode_signed_in(body).ok());
}

// Sending through a scripted transport: what is read and what is not sent.
class ScriptedReplies : public ::testing::Test {
 protected:
  // Each test gets a fresh fake transport; setting transport->next scripts the reply for the next
  // request the client sends.
  std::shared_ptr<test::FakeHttpTransport> transport = std::make_shared<test::FakeHttpTransport>();
  HttpClient client{transport};
};

// Sign-out reads a body only on 400, to take the server's message; every other status, success
// included, is decided by the status alone. The 400 case gives one read, and the transcription
// below, which needs its body on success, gives the second.
TEST_F(ScriptedReplies, OnlyA400OrASuccessThatNeedsItReadsTheBody) {
  struct Case {
    int status;
    bool reads;
  } cases[] = {{200, false}, {204, false}, {301, false}, {400, true},  {401, false},
               {403, false}, {404, false}, {429, false}, {500, false}, {503, false}};
  for (const auto& c : cases) {
    transport->next = {.status = c.status, .body = R"({"detail":"x"})"};
    int before = transport->body_reads();
    (void)request_sign_out(client, "https://t.example", "tok");
    EXPECT_EQ(transport->body_reads() - before, c.reads ? 1 : 0) << c.status;
  }
  transport->next = {.status = 200, .body = R"({"text":"hi"})"};
  EXPECT_EQ(*transcribe(client, "https://t.example", "tok", {1, 2}, ""), "hi");
  EXPECT_EQ(transport->body_reads(), 2);
}

// When the body fails to arrive: on 200 the calls that decode it give Server while sign-out still
// succeeds, on 400 the message falls back to the generic rejection, and a failed send is
// Unreachable.
TEST_F(ScriptedReplies, BodyFailuresByStatus) {
  transport->next = {.status = 200, .body_error = "timed out"};
  EXPECT_TRUE(transcribe(client, "https://t.example", "tok", {1}, "en").error().is<ApiError::Server>());
  EXPECT_TRUE(request_sign_in(client, "https://t.example", "e", "p").error().is<ApiError::Server>());
  EXPECT_TRUE(request_sign_out(client, "https://t.example", "tok").ok());
  transport->next = {.status = 400, .body_error = "timed out"};
  EXPECT_EQ(request_sign_in(client, "https://t.example", "e", "p").error().describe(), "The request was rejected.");
  transport->next = {.send_error = "connection refused"};
  EXPECT_TRUE(request_sign_out(client, "https://t.example", "tok").error().is<ApiError::Unreachable>());
}

// A token holding CR or LF, or a non-http base, is refused before sending and reported as
// Unreachable, so the transport records no request.
TEST_F(ScriptedReplies, RefusedRequestsAreNeverSent) {
  EXPECT_TRUE(transcribe(client, "https://t.example", "bad\ntoken", {1}, "").error().is<ApiError::Unreachable>());
  EXPECT_TRUE(request_sign_out(client, "https://t.example", "bad\rtoken").error().is<ApiError::Unreachable>());
  EXPECT_TRUE(request_sign_in(client, "ftp://t.example", "e", "p").error().is<ApiError::Unreachable>());
  EXPECT_TRUE(transport->requests().empty());
}

// The client copies its two timeouts onto each request and appends User-Agent after the request's
// own Authorization header; default options give 5 s to connect and 30 s per request.
TEST_F(ScriptedReplies, ClientAddsUserAgentAndTimeouts) {
  HttpClient quick(transport, {std::chrono::milliseconds(7), std::chrono::milliseconds(9)});
  transport->next = {.status = 204};
  ASSERT_TRUE(request_sign_out(quick, "https://t.example", "tok").ok());
  auto sent = transport->requests().at(0);
  EXPECT_EQ(sent.connect_timeout, std::chrono::milliseconds(7));
  EXPECT_EQ(sent.timeout, std::chrono::milliseconds(9));
  EXPECT_EQ(sent.headers, (std::vector<HttpHeader>{{"Authorization", "Token tok"}, {"User-Agent", "Tavik/0.1.0"}}));
  EXPECT_EQ(HttpClientOptions{}.connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ(HttpClientOptions{}.request_timeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tavik
