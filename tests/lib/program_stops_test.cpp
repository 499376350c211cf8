// Every stop of the program ends it with its message on standard error and
// exit code 101: no abort, no core file, no silent end.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

#include "api/http_client.h"
#include "core/fatal.h"
#include "platform/thread_stack.h"
#include "settings/settings.h"

// The voice detector's sources call this on a failed internal check.
extern "C" void rtc_FatalMessage(const char* file, int line, const char* msg);

namespace tavik {
namespace {

TEST(ProgramStops, EachStopWritesItsMessageAndExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* what;
    std::function<void()> stop;
    const char* message;  // a regular expression over standard error
  };
  const Row rows[] = {
      {"an HTTP client that cannot be built",
       [] { build_http_client(Err(std::string("no transport here")), HttpClientOptions{}); },
       "HTTP client: no transport here"},
      {"an exception on a thread with its own stack",
       [] {
         (void)platform::run_on_thread_with_stack("tavik-context", 1 << 20, [] { throw std::runtime_error("boom"); });
       },
       "thread tavik-context ended by an exception: boom"},
      {"an exception nothing caught",
       [] {
         stop_program_on_terminate();
         try {
           throw std::runtime_error("nobody caught this");
         } catch (...) {
           std::terminate();  // what an exception leaving a thread or a noexcept function comes to
         }
       },
       "the program stopped: nobody caught this"},
      {"a record file path without a folder",
       [] { (void)save_json_file(std::filesystem::path(), kSettingsFile, Settings::defaults()); },
       "config file has a parent dir"},
      {"a failed check inside the voice detector",
       [] { rtc_FatalMessage("vad_core.c", 42, "CHECK failed: frame_length > 0"); },
       "voice detector check failed at vad_core.c:42: CHECK failed: frame_length > 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EXIT(row.stop(), ::testing::ExitedWithCode(kStopExitCode), row.message);
  }
}

}  // namespace
}  // namespace tavik
