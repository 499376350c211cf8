#include <windows.h>
#include <process.h>

#include "platform/thread_stack.h"

#include "core/fatal.h"
#include "core/task_runtime.h"
#include "platform/thread_name.h"
#include "platform/windows/owners.h"
#include "platform/windows/text.h"

namespace tavik::platform {

namespace {

struct Job {
  std::string name;
  std::function<void()> body;
};

unsigned __stdcall trampoline(void* arg) {
  auto* job = static_cast<Job*>(arg);
  set_current_thread_name(job->name);
  try {
    job->body();
  } catch (...) {
    stop_program("thread " + job->name + " ended by an exception: " + current_exception_text());
  }
  return 0;
}

}  // namespace

Result<void, std::string> run_on_thread_with_stack(std::string_view name, size_t stack_bytes,
                                                   std::function<void()> body) {
  Job job{std::string(name), std::move(body)};
  // Through the C runtime, which sets up its per-thread state; the size is
  // the stack's reservation, as the main thread's is.
  auto raw = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline, &job,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (raw == 0) return Err(win32_error_text(GetLastError()));
  HandleOwned thread(reinterpret_cast<HANDLE>(raw));
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace tavik::platform
