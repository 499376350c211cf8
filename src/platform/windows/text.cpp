#include <windows.h>

#include "platform/windows/text.h"

#include "platform/windows/owners.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

IoError io_error_from_win32(unsigned long code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return IoError::os(ENOENT);
  return IoError::text(windows_error_text(code));
}

IoError last_io_error() { return io_error_from_win32(GetLastError()); }

}  // namespace tavik::platform
