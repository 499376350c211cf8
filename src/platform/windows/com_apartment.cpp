#include "platform/windows/com_apartment.h"

#include <objbase.h>

namespace tavik::platform {
namespace {

// One per thread; its destructor runs when the thread ends, after the
// thread's own COM pointers are gone.
struct Apartment {
  HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~Apartment() {
    if (SUCCEEDED(entered)) CoUninitialize();  // S_FALSE too: every success is paired
  }
};

}  // namespace

HRESULT enter_com_on_this_thread() {
  thread_local Apartment apartment;
  // A thread already in the multithreaded apartment can use the layer as it is.
  if (apartment.entered == RPC_E_CHANGED_MODE) return S_OK;
  return SUCCEEDED(apartment.entered) ? S_OK : apartment.entered;
}

}  // namespace tavik::platform
