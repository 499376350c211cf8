#pragma once
// Owners of the Windows handles and COM pointers: each holds one and releases
// it with the system's own call when it goes, so that an early return neither
// leaks it nor releases it twice. Include <windows.h> (and <objbase.h> for
// COM) first.

#include <memory>

namespace tavik::platform {

// One reference to a COM object.
struct ReleaseCom {
  void operator()(IUnknown* p) const {
    if (p) p->Release();
  }
};
template <class T>
using ComRef = std::unique_ptr<T, ReleaseCom>;

// A kernel object handle (events, threads, processes).
struct CloseKernelHandle {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using OwnedHandle = std::unique_ptr<void, CloseKernelHandle>;

// Memory a COM call allocated for its caller (CoTaskMemAlloc).
struct FreeCoTaskMem {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
template <class T>
using CoTaskMem = std::unique_ptr<T, FreeCoTaskMem>;

}  // namespace tavik::platform
