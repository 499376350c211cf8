// tavik.exe for the road test under Wine: the same entry, start-up and
// resources, but the shell's windows hold plain stand-in windows in place of
// WebView2 (which has no runtime here). Only the test build has it.
#include <memory>

#include "lib/run.h"
#include "platform/windows/process_entry.h"
#include "platform/windows/stand_in_web_view.h"

int wmain(int, wchar_t**) {
  tavik::platform::set_up_stop_messages();
  tavik::platform::Utf8Arguments args;
  tavik::Startup startup = tavik::program_startup();
  startup.make_shell = [](tavik::platform::ShellConfig config) {
    return tavik::platform::create_stand_in_shell(std::move(config), std::make_shared<tavik::platform::StandInRecord>());
  };
  return tavik::run(args.argc(), args.argv(), std::move(startup));
}
