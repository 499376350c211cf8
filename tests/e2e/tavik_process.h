#pragma once
// The real tavik executable and the local Tavik test server, as the end-to-end
// tests run them: each a child process read line by line, with a private
// home, configuration and runtime folder for the program.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/sanitizer_env.h"

namespace tavik::test {

// The account the test server knows.
constexpr const char* kToken = "test-token-0123456789";
constexpr const char* kEmail = "tester@tavik.example";

class TestServer {
 public:
  TestServer(const std::filesystem::path& record, std::vector<std::string> extra = {}) : record_(record) {
    std::vector<std::string> argv{TAVIK_TEST_SERVER,
                                  "--record",
                                  record.string(),
                                  "--token",
                                  kToken,
                                  "--email",
                                  kEmail,
                                  "--save-audio",
                                  (record.parent_path() / "clips").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, 1, false);
    auto port = process_->read_line(std::chrono::seconds{20});
    if (!port) throw std::runtime_error("the test server did not start");
    port_ = *port;
  }
  std::string url() const { return "http://127.0.0.1:" + port_; }
  std::vector<JsonValue> requests() const {
    std::vector<JsonValue> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      auto v = parse_json(line);
      if (v) out.push_back(std::move(v).value());
    }
    return out;
  }

 private:
  std::filesystem::path record_;
  std::unique_ptr<ChildProcess> process_;
  std::string port_;
};

// The profile's private runtime folder: its single-instance socket and its
// record of borrowed keycodes.
inline std::filesystem::path runtime_dir(const std::filesystem::path& home) {
  auto dir = home / "run";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  return dir;
}

// A profile that is onboarded, pointed at the server and, unless not, signed
// in; false when it cannot be written.
inline bool write_profile(const std::filesystem::path& home, const std::string& server_url, bool signed_in = true) {
  auto dir = home / ".config" / "com.tavik.desktop";
  Settings s = Settings::defaults();
  s.backend_url = server_url;
  s.onboarded = true;
  s.autostart_set = true;
  if (!s.save(dir).ok()) return false;
  return !signed_in || save_json_file(dir, kSessionFile, Session{kToken, kEmail}).ok();
}

// A running tavik whose standard error is read line by line; the one this
// build made, or another build's executable.
class Tavik {
 public:
  explicit Tavik(const std::filesystem::path& home, const std::string& program = TAVIK_PROGRAM)
      : process_({program},
                 {{"HOME", home.string()},
                  {"XDG_CONFIG_HOME", (home / ".config").string()},
                  {"XDG_RUNTIME_DIR", runtime_dir(home).string()},
                  {"SPDLOG_LEVEL", "tavik_lib=info"},
                  {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
                  {"UBSAN_OPTIONS", ubsan_options_for_program()}},
                 2, false) {}

  std::optional<std::string> wait_for_line(const std::string& text, std::chrono::milliseconds limit) {
    return wait_for_any({text}, limit);
  }
  // The next line not yet waited for that holds any of the texts.
  std::optional<std::string> wait_for_any(const std::vector<std::string>& texts, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto holds_one = [&](const std::string& line) {
      for (const auto& t : texts) {
        if (line.find(t) != std::string::npos) return true;
      }
      return false;
    };
    for (;;) {
      for (; seen_ < lines_.size(); ++seen_) {
        if (holds_one(lines_[seen_])) return lines_[seen_++];
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = process_.read_line(left);
      if (!line) return std::nullopt;
      lines_.push_back(*line);
    }
  }
  // Whether any line read so far, or arriving within the limit, has the text.
  bool logged(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds{0}) {
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return wait_for_line(text, limit).has_value();
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;
};

}  // namespace tavik::test
