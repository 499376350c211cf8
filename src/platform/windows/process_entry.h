#pragma once
// What the Windows entry point of the executables does before start-up: the
// command line as UTF-8 arguments, and a standard error that reaches the
// console of whoever started the program.

#include <string>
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
// (redirected, or inherited by a test) is kept as it is.
void reach_parent_console_for_errors();

}  // namespace tavik::platform
