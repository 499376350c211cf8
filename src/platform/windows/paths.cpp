/*
 * Gives the per-user roaming application data folder with the identifier appended as the
 * configuration directory; the directory itself is not created here.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/paths.h"

#include "platform/windows/owners.h"
#include "platform/windows/text.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

Result<std::filesystem::path, std::string> config_dir(std::string_view identifier) {
  wchar_t* folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  CoTaskMem<wchar_t> owner(folder);  // freed even on failure, as the call asks
  if (FAILED(hr) || !folder) {
    // The failed HRESULT is passed as the error code to describe.
    return Err(std::string("no roaming application data folder: ") + win32_error_text(static_cast<DWORD>(hr)));
  }
  return std::filesystem::path(folder) / to_wide(identifier);
}

}  // namespace tavik::platform
