#include "platform/thread_stack.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "core/os_error.h"

namespace tavik::platform {

namespace {
void* trampoline(void* arg) {
  auto* body = static_cast<std::function<void()>*>(arg);
  (*body)();
  return nullptr;
}
}  // namespace

Result<void, std::string> run_on_thread_with_stack(size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Err(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &body);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tavik::platform
