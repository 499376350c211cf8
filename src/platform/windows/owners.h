#pragma once
// Owners of Win32 handles: each holds one handle and releases it with the
// system's own call when it goes, so that an early return neither leaks it
// nor releases it twice. Include the system header first: the owners of an
// API are declared here once its header is in.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tavik::platform {

// Calls Release on a held, non-null handle.
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// A kernel object handle (process, thread, pipe, event, mutex, file).
inline void close_kernel_handle(void* h) {
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
using KernelHandle = Owned<void, close_kernel_handle>;

#if defined(__WINE_WINHTTP_H)
// A WinHTTP session, connection or request handle.
inline void close_internet_handle(void* h) { WinHttpCloseHandle(h); }
using InternetHandle = Owned<void, close_internet_handle>;
#endif

}  // namespace tavik::platform
