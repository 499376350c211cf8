#pragma once
// Setting and clearing the process's environment variables in tests, on
// every system.

#include <cstdlib>
#include <string>

namespace tavik::test {

// The C runtime of Windows cannot hold an empty variable: setting "" clears it.
inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace tavik::test
