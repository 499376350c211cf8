#pragma once
// Owners of Win32 handles: each holds one handle and releases it with the
// system's own call when it goes, so that an early return neither leaks it
// nor releases it twice. Include <windows.h> first.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tavik::platform {

// Calls Release on a held handle that is neither null nor INVALID_HANDLE_VALUE.
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) Release(reinterpret_cast<std::remove_cv_t<T>*>(handle));
  }
};

template <class H, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<H>, ReleaseWith<Release>>;

inline void close_handle(void* h) { ::CloseHandle(h); }
inline void close_key(HKEY__* k) { ::RegCloseKey(k); }
inline void destroy_icon(HICON__* i) { ::DestroyIcon(i); }
inline void delete_gdi_object(void* o) { ::DeleteObject(static_cast<HGDIOBJ>(o)); }
inline void delete_dc(HDC__* dc) { ::DeleteDC(dc); }
inline void destroy_menu(HMENU__* m) { ::DestroyMenu(m); }
inline void destroy_window(HWND__* w) { ::DestroyWindow(w); }
inline void local_free(void* p) { ::LocalFree(p); }

using HandleOwned = Owned<HANDLE, close_handle>;  // kernel objects: mutexes, events, pipes, processes, tokens
using KeyOwned = Owned<HKEY, close_key>;
using IconOwned = Owned<HICON, destroy_icon>;
using BitmapOwned = std::unique_ptr<HBITMAP__, ReleaseWith<delete_gdi_object>>;
using DcOwned = Owned<HDC, delete_dc>;
using MenuOwned = Owned<HMENU, destroy_menu>;
using WindowOwned = Owned<HWND, destroy_window>;  // only on the thread that made the window
using LocalOwned = std::unique_ptr<void, ReleaseWith<local_free>>;  // LocalAlloc memory the system returned

inline void unhook(HHOOK__* h) { ::UnhookWindowsHookEx(h); }
using HookOwned = Owned<HHOOK, unhook>;  // a hook of SetWindowsHookExW

// A kernel object handle (process, thread, pipe, event, mutex, file).
using KernelHandle = HandleOwned;

#if defined(__WINE_WINHTTP_H)
// A WinHTTP session, connection or request handle.
inline void close_internet_handle(void* h) { WinHttpCloseHandle(h); }
using InternetHandle = std::unique_ptr<void, ReleaseWith<close_internet_handle>>;
#endif

// The same owners under the names the keyboard facility uses.
using HookOwner = HookOwned;
using WindowOwner = WindowOwned;
using HandleOwner = HandleOwned;

}  // namespace tavik::platform
