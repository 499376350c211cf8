#pragma once
// The link opener over GIO: the desktop's default handler of the address.

#include "platform/link_opener.h"

namespace tavik::platform {

class GioLinkOpener final : public LinkOpener {
 public:
  Result<void, std::string> open(std::string_view url) override;
};

}  // namespace tavik::platform
