#pragma once
// A WebView2 handler (one Invoke after IUnknown's three) around a function.
// The runtime may keep it past the call that registered it, so it counts
// its own references.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>

#include "platform/windows/owners.h"
#include "platform/windows/webview2_abi.h"

namespace tavik::platform {

template <class Interface, class... Args>
class ComHandler final : public Interface {
 public:
  using Fn = std::function<HRESULT(Args...)>;
  static ComPtr<Interface> make(Fn fn) { return ComPtr<Interface>(new ComHandler(std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, wv2::kHandlerIid<Interface>)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // Nothing may unwind into the runtime.
    try {
      return fn_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  explicit ComHandler(Fn fn) : fn_(std::move(fn)) {}
  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

}  // namespace tavik::platform
