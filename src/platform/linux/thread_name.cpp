#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace tavik::platform {

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes; a longer name would be refused whole.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace tavik::platform
