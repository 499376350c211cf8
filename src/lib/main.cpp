// The process entry. On Windows a windowed program (no console window) whose
// UTF-8 arguments come from the wide command line.
#include "lib/run.h"

#ifdef _WIN32
#include "platform/windows/process_entry.h"

int wmain(int, wchar_t**) {
  tavik::platform::set_up_stop_messages();
  tavik::platform::Utf8Arguments args;
  return tavik::run(args.argc(), args.argv());
}
#else
int main(int argc, char** argv) { return tavik::run(argc, argv); }
#endif
