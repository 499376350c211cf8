#include "platform/windows/hresult_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace tavik::platform {
std::string hresult_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer) message = to_utf8(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  // The system's texts end with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  // The audio client's own codes have no text in the system's table.
  if (message.empty()) message = fmt::format("HRESULT 0x{:08X}", static_cast<uint32_t>(hr));
  return fmt::format("{} (os error {})", message, static_cast<int32_t>(hr));
}

}  // namespace tavik::platform
