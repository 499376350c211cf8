#include "platform/audio_hresult.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

using K = AudioError::Kind;
namespace h = hresult;

TEST(AudioHresult, GivesEachFailureItsKind) {
  struct Case {
    const char* what;
    int32_t hr;
    K kind;
  } cases[] = {
      {"E_NOTFOUND", h::kNotFound, K::DeviceNotAvailable},
      {"AUDCLNT_E_DEVICE_INVALIDATED", h::kDeviceInvalidated, K::DeviceNotAvailable},
      {"device not connected", h::kDeviceNotConnected, K::DeviceNotAvailable},
      {"AUDCLNT_E_ENDPOINT_CREATE_FAILED", h::kEndpointCreateFailed, K::DeviceNotAvailable},
      {"AUDCLNT_E_DEVICE_IN_USE", h::kDeviceInUse, K::DeviceBusy},
      {"AUDCLNT_E_SERVICE_NOT_RUNNING", h::kServiceNotRunning, K::HostNotAvailable},
      {"REGDB_E_CLASSNOTREG", h::kClassNotRegistered, K::HostNotAvailable},
      {"CO_E_NOTINITIALIZED", h::kComNotInitialized, K::HostNotAvailable},
      {"E_ACCESSDENIED", h::kAccessDenied, K::PermissionDenied},
      {"E_INVALIDARG", h::kInvalidArg, K::InvalidArgument},
      {"E_POINTER", h::kPointer, K::InvalidArgument},
      {"AUDCLNT_E_INVALID_DEVICE_PERIOD", h::kInvalidDevicePeriod, K::InvalidArgument},
      {"AUDCLNT_E_UNSUPPORTED_FORMAT", h::kUnsupportedFormat, K::ConfigNotSupported},
      {"AUDCLNT_E_EXCLUSIVE_MODE_ONLY", h::kExclusiveModeOnly, K::ConfigNotSupported},
      {"AUDCLNT_E_RESOURCES_INVALIDATED", h::kResourcesInvalidated, K::ConfigInvalidated},
      {"E_OUTOFMEMORY", h::kOutOfMemory, K::ResourceLimit},
      {"AUDCLNT_E_CPUUSAGE_EXCEEDED", h::kCpuUsageExceeded, K::ResourceLimit},
      {"E_NOTIMPL", h::kNotImplemented, K::OperationNotSupported},
      {"AUDCLNT_E_WRONG_ENDPOINT_TYPE", h::kWrongEndpointType, K::OperationNotSupported},
      {"E_FAIL", static_cast<int32_t>(0x80004005u), K::BackendError},
      {"AUDCLNT_E_BUFFER_ERROR", h::audclnt(0x018), K::BackendError},
  };
  for (const auto& c : cases) EXPECT_EQ(audio_error_kind(c.hr), c.kind) << c.what;
}

// Only a missing endpoint means "no microphone"; a refusal or a dead service is a failure to show.
TEST(AudioHresult, TellsAMissingEndpointFromAFailure) {
  EXPECT_TRUE(is_missing_endpoint(h::kNotFound));
  EXPECT_TRUE(is_missing_endpoint(h::kDeviceInvalidated));
  EXPECT_TRUE(is_missing_endpoint(h::kDeviceNotConnected));
  EXPECT_FALSE(is_missing_endpoint(h::kAccessDenied));
  EXPECT_FALSE(is_missing_endpoint(h::kServiceNotRunning));
  EXPECT_FALSE(is_missing_endpoint(0));
}

}  // namespace
}  // namespace tavik
