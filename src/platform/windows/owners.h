#pragma once
// Owners of Win32 handles and COM pointers: each holds one and releases it
// with the system's own call when it goes, so that an early return neither
// leaks it nor releases it twice. Include <windows.h> first.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace tavik::platform {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// Handles are pointers to opaque structs (STRICT), so unique_ptr holds them.
inline void destroy_window(HWND w) { DestroyWindow(w); }
using WindowOwned = Owned<std::remove_pointer_t<HWND>, destroy_window>;
inline void destroy_icon(HICON i) { DestroyIcon(i); }
using IconOwned = Owned<std::remove_pointer_t<HICON>, destroy_icon>;
inline void delete_gdi_object(HBITMAP b) { DeleteObject(b); }
using BitmapOwned = Owned<std::remove_pointer_t<HBITMAP>, delete_gdi_object>;
inline void free_library(HMODULE m) { FreeLibrary(m); }
using LibraryOwned = Owned<std::remove_pointer_t<HMODULE>, free_library>;
inline void close_key(HKEY k) { RegCloseKey(k); }
using KeyOwned = Owned<std::remove_pointer_t<HKEY>, close_key>;

// A string the callee allocated with CoTaskMemAlloc.
inline void free_co_task(wchar_t* s) { CoTaskMemFree(s); }
using CoTaskString = Owned<wchar_t, free_co_task>;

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

}  // namespace tavik::platform
