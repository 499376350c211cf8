// The transcription service against a loopback server, with a fake shell.

#include <gtest/gtest.h>

#include <filesystem>

#include "api/server_api.h"
#include "lib/transcription_service.h"
#include "support/fake_shell.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CannedReply;

class TranscriptionService : public ::testing::Test {
 protected:
  TranscriptionService() {
    shared->config_dir = dir.path();
    Settings settings = Settings::defaults();
    settings.backend_url = server.url() + "/";
    settings.language = "de";
    shared->settings.set(settings);
    shared->http_client = build_http_client({2s, 10s});
  }

  void sign_in(const Session& s) {
    ASSERT_TRUE(save_json_file(dir.path(), kSessionFile, s).ok());
    shared->session.set(s);
  }
  std::optional<Session> session_on_disk() { return load_json_file<Session>(dir.path(), kSessionFile); }

  Result<std::string, ApiError> run() { return transcriber({'R', 'I', 'F', 'F'}); }

  test::TempDir dir;
  test::LoopbackHttpServer server;
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();
  Transcriber transcriber = make_transcriber(shell, shared);
  const Session old_session{"old-token", "a@b.example"};
};

TEST_F(TranscriptionService, SendsTheClipWithTheCurrentValues) {
  sign_in(old_session);
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":" Hallo Welt "})"));
  auto text = run();
  ASSERT_TRUE(text.ok()) << text.error().describe();
  EXPECT_EQ(*text, " Hallo Welt ");
  auto got = server.requests().at(0);
  EXPECT_EQ(got.path, "/api/dictation/transcribe/");
  EXPECT_EQ(got.header("Authorization"), "Token old-token");
  EXPECT_NE(got.body.find("name=\"language\"\r\n\r\nde\r\n"), std::string::npos);
  EXPECT_TRUE(shell->take_calls().empty());
  EXPECT_TRUE(shell->emitted.empty());

  shared->settings.lock()->language = "";
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(server.requests().at(1).body.find("name=\"language\""), std::string::npos);
}

TEST_F(TranscriptionService, NobodySignedInOpensSettingsAndSendsNothing) {
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().describe(), "Sign in to Tavik first.");
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(shell->take_calls(), std::vector<std::string>{"create settings"});
  ASSERT_EQ(shell->created.size(), 1u);
  EXPECT_EQ(shell->created[0].title, "Tavik Settings");
  EXPECT_EQ(shell->created[0].width, 460);
  EXPECT_EQ(shell->created[0].height, 590);
  EXPECT_TRUE(shell->emitted.empty());
}

TEST_F(TranscriptionService, RejectedTokenSignsOutLocally) {
  for (int status : {401, 403}) {
    sign_in(old_session);
    shell->windows.insert("settings");  // open already: brought to the front
    shell->emitted.clear();
    shell->take_calls();
    server.reply(std::string(kTranscribePath), CannedReply::json(status, R"({"detail":"Invalid token."})"));
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<ApiError::Unauthorized>()) << status;
    EXPECT_EQ(shared->session.get(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "session.json"));
    ASSERT_EQ(shell->emitted.size(), 1u);
    EXPECT_EQ(shell->emitted[0].event, "state-changed");
    EXPECT_TRUE(shell->emitted[0].payload.is_null());
    EXPECT_EQ(shell->take_calls(), (std::vector<std::string>{"restore settings", "show settings", "focus settings"}));
  }
}

TEST_F(TranscriptionService, OtherFailuresLeaveTheSessionAlone) {
  struct Case {
    CannedReply reply;
    std::string_view want;
  } cases[] = {
      {CannedReply::json(503, "{}"), "Tavik is busy. Try again in a moment."},
      {CannedReply::json(429, "{}"), "Tavik is busy. Try again in a moment."},
      {CannedReply::json(400, R"({"detail":"Clip too long."})"), "Clip too long."},
      {CannedReply::json(500, "{}"), "Something went wrong on the Tavik server."},
      {CannedReply::json(200, R"({"txt":"x"})"), "Something went wrong on the Tavik server."},
  };
  sign_in(old_session);
  for (const auto& c : cases) {
    server.reply(std::string(kTranscribePath), c.reply);
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().describe(), c.want);
  }
  shared->settings.lock()->backend_url = "http://127.0.0.1:1";  // nothing listens there
  EXPECT_TRUE(run().error().is<ApiError::Unreachable>());
  EXPECT_EQ(shared->session.get(), old_session);
  EXPECT_EQ(session_on_disk(), old_session);
  EXPECT_TRUE(shell->take_calls().empty());
  EXPECT_TRUE(shell->emitted.empty());
}

TEST_F(TranscriptionService, ChangesDuringARequestApplyToTheNextClip) {
  sign_in(old_session);
  server.handle(std::string(kTranscribePath), [&](const test::RecordedRequest&) {
    shared->settings.lock()->language = "fr";
    return CannedReply::json(200, R"({"text":"ok"})");
  });
  ASSERT_TRUE(run().ok());
  ASSERT_TRUE(run().ok());
  auto reqs = server.requests();
  EXPECT_NE(reqs.at(0).body.find("\r\n\r\nde\r\n"), std::string::npos);
  EXPECT_NE(reqs.at(1).body.find("\r\n\r\nfr\r\n"), std::string::npos);
}

TEST_F(TranscriptionService, ASignInDuringTheRequestSurvivesItsRejection) {
  const Session fresh{"new-token", "c@d.example"};
  // The sign-in writes its file, then stores the session; the 401 of the old
  // token's request lands after the first step or after both.
  for (bool stored_before_reply : {true, false}) {
    sign_in(old_session);
    shell->emitted.clear();
    shell->take_calls();
    server.handle(std::string(kTranscribePath), [&](const test::RecordedRequest&) {
      EXPECT_TRUE(save_json_file(dir.path(), kSessionFile, fresh).ok());
      if (stored_before_reply) shared->session.set(fresh);
      return CannedReply::json(401, "{}");
    });
    EXPECT_TRUE(run().error().is<ApiError::Unauthorized>());
    if (!stored_before_reply) shared->session.set(fresh);  // the sign-in's last step
    EXPECT_EQ(shared->session.get(), fresh) << stored_before_reply;
    EXPECT_EQ(session_on_disk(), fresh) << stored_before_reply;
    if (stored_before_reply) {
      EXPECT_TRUE(shell->emitted.empty());
      EXPECT_TRUE(shell->take_calls().empty());
    }
  }
}

TEST_F(TranscriptionService, TheTranscriberKeepsWhatItUses) {
  sign_in(old_session);
  server.reply(std::string(kTranscribePath), CannedReply::json(200, R"({"text":"still here"})"));
  std::weak_ptr<SharedState> weak = shared;
  shared.reset();
  shell.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(run().value(), "still here");
  transcriber = nullptr;
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tavik
