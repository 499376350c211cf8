#pragma once
// The audio layer's error kind of a failed COM or WASAPI call, read from its
// HRESULT. The codes are spelled out (audioclient.h, winerror.h) so that the
// table is tested on any platform; the Windows layer checks them against the
// system's headers.

#include <cstdint>

#include "platform/audio_input.h"

namespace tavik {

namespace hresult {
// AUDCLNT_ERR(n): severity error, facility 0x889.
constexpr int32_t audclnt(uint32_t n) { return static_cast<int32_t>(0x88890000u | n); }

inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);      // E_NOTIMPL
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);         // E_NOINTERFACE
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);             // E_POINTER
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);        // E_ACCESSDENIED
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);         // E_OUTOFMEMORY
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);          // E_INVALIDARG
inline constexpr int32_t kDeviceNotConnected = static_cast<int32_t>(0x8007048Fu);  // ERROR_DEVICE_NOT_CONNECTED
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x80070490u);            // E_NOTFOUND
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);  // REGDB_E_CLASSNOTREG
inline constexpr int32_t kComNotInitialized = static_cast<int32_t>(0x800401F0u);   // CO_E_NOTINITIALIZED
inline constexpr int32_t kWrongEndpointType = audclnt(0x003);                      // AUDCLNT_E_WRONG_ENDPOINT_TYPE
inline constexpr int32_t kDeviceInvalidated = audclnt(0x004);                      // AUDCLNT_E_DEVICE_INVALIDATED
inline constexpr int32_t kUnsupportedFormat = audclnt(0x008);                      // AUDCLNT_E_UNSUPPORTED_FORMAT
inline constexpr int32_t kInvalidSize = audclnt(0x009);                            // AUDCLNT_E_INVALID_SIZE
inline constexpr int32_t kDeviceInUse = audclnt(0x00A);                            // AUDCLNT_E_DEVICE_IN_USE
inline constexpr int32_t kEndpointCreateFailed = audclnt(0x00F);                   // AUDCLNT_E_ENDPOINT_CREATE_FAILED
inline constexpr int32_t kServiceNotRunning = audclnt(0x010);                      // AUDCLNT_E_SERVICE_NOT_RUNNING
inline constexpr int32_t kExclusiveModeOnly = audclnt(0x012);                      // AUDCLNT_E_EXCLUSIVE_MODE_ONLY
inline constexpr int32_t kCpuUsageExceeded = audclnt(0x017);                       // AUDCLNT_E_CPUUSAGE_EXCEEDED
inline constexpr int32_t kInvalidDevicePeriod = audclnt(0x020);                    // AUDCLNT_E_INVALID_DEVICE_PERIOD
inline constexpr int32_t kResourcesInvalidated = audclnt(0x026);                   // AUDCLNT_E_RESOURCES_INVALIDATED
}  // namespace hresult

// True for the codes that mean the system has no such endpoint (any more):
// no default capture endpoint is then "no microphone", not a failure.
constexpr bool is_missing_endpoint(int32_t hr) {
  return hr == hresult::kNotFound || hr == hresult::kDeviceInvalidated || hr == hresult::kDeviceNotConnected;
}

constexpr AudioError::Kind audio_error_kind(int32_t hr) {
  using K = AudioError::Kind;
  namespace h = hresult;
  switch (hr) {
    case h::kNotFound:
    case h::kDeviceNotConnected:
    case h::kDeviceInvalidated:
    case h::kEndpointCreateFailed: return K::DeviceNotAvailable;
    case h::kDeviceInUse: return K::DeviceBusy;
    case h::kServiceNotRunning:
    case h::kClassNotRegistered:
    case h::kComNotInitialized: return K::HostNotAvailable;
    case h::kAccessDenied: return K::PermissionDenied;
    case h::kInvalidArg:
    case h::kPointer:
    case h::kInvalidSize:
    case h::kInvalidDevicePeriod: return K::InvalidArgument;
    case h::kUnsupportedFormat:
    case h::kExclusiveModeOnly: return K::ConfigNotSupported;
    case h::kResourcesInvalidated: return K::ConfigInvalidated;
    case h::kOutOfMemory:
    case h::kCpuUsageExceeded: return K::ResourceLimit;
    case h::kNotImplemented:
    case h::kNoInterface:
    case h::kWrongEndpointType: return K::OperationNotSupported;
    default: return K::BackendError;
  }
}

}  // namespace tavik
