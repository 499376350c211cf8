// The cost of the longest clip (300 s of 16 kHz 16-bit audio) on its way to
// the server, and of the reply rules on hostile bodies.

#include <benchmark/benchmark.h>

#include "api/multipart.h"
#include "api/reply_check.h"
#include "api/server_api.h"
#include "core/json_reader.h"
#include "support/loopback_http_server.h"

namespace {

using namespace tavik;

std::vector<uint8_t> longest_clip() { return std::vector<uint8_t>(44 + 300 * 16000 * 2, 0x5A); }

void BM_MultipartBodyOfTheLongestClip(benchmark::State& state) {
  auto wav = longest_clip();
  std::string boundary = random_boundary();
  for (auto _ : state) benchmark::DoNotOptimize(multipart_body(boundary, wav, "en"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wav.size()));
}
BENCHMARK(BM_MultipartBodyOfTheLongestClip)->Unit(benchmark::kMillisecond);

// The whole upload over loopback, the server's reading of the body included.
void BM_TranscribeTheLongestClipOverLoopback(benchmark::State& state) {
  test::LoopbackHttpServer server;
  server.reply(std::string(kTranscribePath), test::CannedReply::json(200, R"({"text":"ok"})"));
  auto client = build_http_client();
  auto wav = longest_clip();
  for (auto _ : state) {
    auto text = transcribe(*client, server.url(), "token", wav, "en");
    if (!text) state.SkipWithError("transcription failed");
  }
}
BENCHMARK(BM_TranscribeTheLongestClipOverLoopback)->Unit(benchmark::kMillisecond);

// One short request on a reused connection.
void BM_SignOutOverLoopback(benchmark::State& state) {
  test::LoopbackHttpServer server;
  server.reply(std::string(kSignOutPath), {.status = 204});
  auto client = build_http_client();
  for (auto _ : state) {
    if (!request_sign_out(*client, server.url(), "token")) state.SkipWithError("sign-out failed");
  }
}
BENCHMARK(BM_SignOutOverLoopback)->Unit(benchmark::kMicrosecond);

// 126 levels of objects (127 with the innermost arrays), each with "detail" and one more member.
void BM_ErrorTextOfADeepBody(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 126; ++i) body += R"({"a":[1,2,3],"detail":)";
  body += "null";
  for (int i = 0; i < 126; ++i) body += "}";
  for (auto _ : state) {
    auto doc = parse_json(body);
    benchmark::DoNotOptimize(error_message(*doc));
  }
}
BENCHMARK(BM_ErrorTextOfADeepBody)->Unit(benchmark::kMicrosecond);

}  // namespace
