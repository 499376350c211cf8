#pragma once
// The eleven front-end commands, registered under their names.

#include "commands/dispatcher.h"

namespace tavik {

void register_commands(CommandDispatcher& commands);

}  // namespace tavik
