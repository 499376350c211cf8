#pragma once
// Owners of Win32 handles and COM pointers: each holds one and releases it
// with the system's own call when it goes, so that an early return neither leaks it
// nor releases it twice. Include <windows.h> first.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <type_traits>
#include <utility>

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
using LocalOwned = std::unique_ptr<void, ReleaseWith<local_free>>;  // LocalAlloc memory: FormatMessageW's text, ...

inline void unhook(HHOOK__* h) { ::UnhookWindowsHookEx(h); }
using HookOwned = Owned<HHOOK, unhook>;  // a hook of SetWindowsHookExW

inline void free_library(HMODULE m) { FreeLibrary(m); }
using LibraryOwned = Owned<HMODULE, free_library>;

// One reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // A new reference to p.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// The calling thread's COM apartment, left when the owner goes.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

#if defined(__WINE_WINHTTP_H)
// A WinHTTP session, connection or request handle.
inline void close_internet_handle(void* h) { WinHttpCloseHandle(h); }
using InternetHandle = std::unique_ptr<void, ReleaseWith<close_internet_handle>>;
#endif

// Memory a COM call allocated for its caller (CoTaskMemAlloc): a path of
// SHGetKnownFolderPath, a mix format, a WebView2 string.
inline void free_co_task(void* p) { CoTaskMemFree(p); }
template <class T>
using CoTaskMem = std::unique_ptr<T, ReleaseWith<free_co_task>>;

}  // namespace tavik::platform
