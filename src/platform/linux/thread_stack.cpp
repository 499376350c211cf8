#include "platform/thread_stack.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "core/fatal.h"
#include "core/os_error.h"
#include "core/task_runtime.h"
#include "platform/thread_name.h"

namespace tavik::platform {

namespace {

struct Job {
  std::string name;
  std::function<void()> body;
};

void* trampoline(void* arg) {
  auto* job = static_cast<Job*>(arg);
  set_current_thread_name(job->name);
  try {
    job->body();
  } catch (...) {
    stop_program("thread " + job->name + " ended by an exception: " + current_exception_text());
  }
  return nullptr;
}

}  // namespace

Result<void, std::string> run_on_thread_with_stack(std::string_view name, size_t stack_bytes,
                                                   std::function<void()> body) {
  Job job{std::string(name), std::move(body)};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Err(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tavik::platform
