#pragma once
// Owners of Win32 handles and of memory the system allocated: each holds one
// and releases it with the system's own call when it goes, so that an early
// return neither leaks it nor releases it twice.

#include <windows.h>
#include <combaseapi.h>

#include <memory>

namespace tavik::platform {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

// A kernel object handle (file, thread, event, mutex, ...). INVALID_HANDLE_VALUE
// is kept out: the functions that return it are wrapped with file_handle().
struct HandleCloser {
  void operator()(void* handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Memory from CoTaskMemAlloc (SHGetKnownFolderPath's path, ...).
using CoTaskMemory = std::unique_ptr<wchar_t, ReleaseWith<CoTaskMemFree>>;

// Memory from LocalAlloc (FormatMessageW's text, GetThreadDescription's).
inline void release_local(void* p) { LocalFree(p); }
using LocalMemory = std::unique_ptr<wchar_t, ReleaseWith<release_local>>;

}  // namespace tavik::platform
