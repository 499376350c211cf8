#pragma once

#include "lib/run.h"

namespace tavik {

// The setup hook: resolves the configuration directory and creates the hidden
// indicator window.
Result<void, std::string> setup_app(App& app);

}  // namespace tavik
