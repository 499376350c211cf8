#pragma once

#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace tavik {

// A second launch reached the running instance (on its main thread): the
// settings window comes up. The launch's arguments and directory have no effect.
void on_second_instance(AppShell& shell, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tavik
