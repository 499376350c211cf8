#pragma once
// The objects that start-up keeps alive until the process ends: the shell's
// threads and callbacks, and the command runtime's pool, may reach them until
// _exit, which runs no destructors. Handing one over here says the leak is
// meant; nothing ever destroys it.

#include <memory>

namespace tavik {

template <class T>
T& keep_until_exit(std::unique_ptr<T> object) {
  return *object.release();
}

}  // namespace tavik
