#include <windows.h>

#include "platform/thread_name.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/thread_description.h"

namespace tavik::platform {

void set_current_thread_name(std::string_view name) {
  // The description debuggers, Process Explorer and crash dumps show.
  SetThreadDescription(GetCurrentThread(), to_wide(name).c_str());
}

}  // namespace tavik::platform
