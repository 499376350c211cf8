#pragma once
// The link opener over the Windows shell: ShellExecuteW "open" on the
// address, which the user's default browser takes.

#include <functional>
#include <string>
#include <string_view>

#include "platform/link_opener.h"

namespace tavik::platform {

// The address as it is handed to the shell: http and https only, no control
// characters; the characters that no URL holds literally (blank, '"', '<',
// '>', '`') are percent-encoded, so that the address stays one argument of
// whatever command line the browser's registration builds from it.
Result<std::wstring, std::string> shell_address(std::string_view url);

class ShellLinkOpener final : public LinkOpener {
 public:
  using Launch = std::function<Result<void, std::string>(const std::wstring& address)>;
  // launch: what hands the address to the shell (tests give their own).
  explicit ShellLinkOpener(Launch launch);
  Result<void, std::string> open(std::string_view url) override;

 private:
  Launch launch_;
};

// ShellExecuteW(nullptr, "open", address, ...), with COM set up on the
// calling thread for the shell's handlers.
Result<void, std::string> shell_execute_open(const std::wstring& address);

}  // namespace tavik::platform
