#pragma once
// The audio layer's failure for a failed COM or WASAPI call: the kind read
// from the HRESULT, the step that failed and the system's text.

#include <windows.h>

#include <audioclient.h>
#include <fmt/format.h>

#include <string_view>

#include "platform/audio_hresult.h"
#include "platform/audio_input.h"
#include "platform/windows/hresult_text.h"

namespace tavik::platform {

// The table of kinds spells the codes out; they must be the system's.
static_assert(hresult::kNotFound == HRESULT_FROM_WIN32(ERROR_NOT_FOUND));  // E_NOTFOUND
static_assert(hresult::kAccessDenied == E_ACCESSDENIED);
static_assert(hresult::kInvalidArg == E_INVALIDARG);
static_assert(hresult::kPointer == E_POINTER);
static_assert(hresult::kOutOfMemory == E_OUTOFMEMORY);
static_assert(hresult::kNotImplemented == E_NOTIMPL);
static_assert(hresult::kNoInterface == E_NOINTERFACE);
static_assert(hresult::kClassNotRegistered == REGDB_E_CLASSNOTREG);
static_assert(hresult::kComNotInitialized == CO_E_NOTINITIALIZED);
static_assert(hresult::kDeviceNotConnected == HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
static_assert(hresult::kWrongEndpointType == AUDCLNT_E_WRONG_ENDPOINT_TYPE);
static_assert(hresult::kDeviceInvalidated == AUDCLNT_E_DEVICE_INVALIDATED);
static_assert(hresult::kUnsupportedFormat == AUDCLNT_E_UNSUPPORTED_FORMAT);
static_assert(hresult::kInvalidSize == AUDCLNT_E_INVALID_SIZE);
static_assert(hresult::kDeviceInUse == AUDCLNT_E_DEVICE_IN_USE);
static_assert(hresult::kEndpointCreateFailed == AUDCLNT_E_ENDPOINT_CREATE_FAILED);
static_assert(hresult::kServiceNotRunning == AUDCLNT_E_SERVICE_NOT_RUNNING);
static_assert(hresult::kExclusiveModeOnly == AUDCLNT_E_EXCLUSIVE_MODE_ONLY);
static_assert(hresult::kCpuUsageExceeded == AUDCLNT_E_CPUUSAGE_EXCEEDED);
static_assert(hresult::kInvalidDevicePeriod == AUDCLNT_E_INVALID_DEVICE_PERIOD);
static_assert(hresult::kResourcesInvalidated == AUDCLNT_E_RESOURCES_INVALIDATED);

// "{what}: {system text}".
inline AudioError audio_error_of(HRESULT hr, std::string_view what) {
  return AudioError{audio_error_kind(static_cast<int32_t>(hr)), fmt::format("{}: {}", what, hresult_text(hr))};
}

}  // namespace tavik::platform
