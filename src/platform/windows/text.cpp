#include <windows.h>

#include "platform/windows/text.h"

#include "platform/windows/owners.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

IoError io_error_from_win32(unsigned long code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return IoError::os(ENOENT);
  IoError error = IoError::text(windows_error_text(code));
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return std::move(error).held();
  return error;
}

IoError last_io_error() { return io_error_from_win32(GetLastError()); }

}  // namespace tavik::platform
