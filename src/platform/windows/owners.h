#pragma once
// Owners of Win32 handles: each holds one handle and releases it with the
// system's own call when it goes, so that an early return neither leaks it
// nor releases it twice. Include <windows.h> first.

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

// H is the handle type itself (HHOOK, HWND...): a pointer to an opaque struct.
template <class H, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<H>, ReleaseWith<Release>>;

#if defined(_WINUSER_)
inline void release_hook(HHOOK hook) { UnhookWindowsHookEx(hook); }
using HookOwner = Owned<HHOOK, release_hook>;  // a hook of SetWindowsHookExW
inline void release_window(HWND window) { DestroyWindow(window); }
using WindowOwner = Owned<HWND, release_window>;  // on the thread that created it
#endif

#if defined(_WINBASE_)
inline void release_handle(HANDLE handle) { CloseHandle(handle); }
using HandleOwner = Owned<HANDLE, release_handle>;  // a kernel object (process, thread, event)
#endif

}  // namespace tavik::platform
