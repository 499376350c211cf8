#pragma once
// What the Windows entry point of the executables does before start-up: the
// command line as UTF-8 arguments, and stop messages that reach the user:
// on the console of whoever started the program, or in a message box.

#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// The process's arguments, from GetCommandLineW, as UTF-8 (argv[0] first),
// with the char* view that start-up takes.
class Utf8Arguments {
 public:
  Utf8Arguments();
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // into args_, ending in a null pointer
};

// A windowed program gets no standard error of its own when started from a
// console; the stop messages then go to that console. One handed down
// (redirected, or inherited by a test) is kept as it is. False when standard
// error reaches nobody: started from Explorer, or by the Run value at login.
bool reach_parent_console_for_errors();

// Shows a stop's message in a message box and returns once it is closed: the
// stop notice of a program whose standard error reaches nobody.
void show_stop_message_box(std::string_view message);

// What the executables' entry does first: standard error to the parent's
// console, else stop messages in a message box.
void set_up_stop_messages();

}  // namespace tavik::platform
