// The firmware text is composed into the asking instance's own context: the
// host copies it after the call, without any lock of the module's, so no
// other instance's get may write where it reads.
#include "params/firmware.h"

#include <cstdio>

#include "boundary/lease.h"
#include "messages/messages.h"
#include "params/host_values.h"
#include "status/status.h"

namespace hacq {

namespace {

// The device's record, given back on every way out.
void releaseInfo(KYVDeviceInfo*& info) {
  if (info != nullptr) KYVfreeDeviceInfo(info);
}

}  // namespace

Herror getFirmwareVersion(DeviceContext& context, HostValue& out) {
  Lease<KYVDeviceInfo*, void (*)(KYVDeviceInfo*&)> lease(nullptr, releaseInfo);
  const Herror result = statusToHalconError(KYVgetDeviceInfo(context.handle, &lease.record()));
  if (result != H_MSG_OK) {
    // A failed call leaves no record to release.
    lease.record() = nullptr;
    return result;
  }
  // Success without a record: there is no version to show, and the host
  // must not get success with an unwritten result.
  if (lease.record() == nullptr) return H_ERR_FG_DEVICE;
  std::snprintf(context.firmware_text, sizeof context.firmware_text, "v%d.%d.%d",
                lease.record()->firmwareMajor, lease.record()->firmwareMinor,
                lease.record()->firmwarePatch);
  setText(out, context.firmware_text);
  return H_MSG_OK;
}

}  // namespace hacq
