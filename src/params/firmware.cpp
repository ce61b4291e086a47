// The firmware text is composed into the asking instance's own context: the
// host copies it after the call, without any lock of the module's, so no
// other instance's get may write where it reads.
#include "params/firmware.h"

#include <cstdio>

#include "boundary/guard.h"
#include "messages/messages.h"
#include "params/param_tables.h"
#include "status/status.h"

namespace hacq {

namespace {

// The device's record, given back on every way out, also when the lock
// throws; after the lock is released, as it is declared before it. The
// release answers nothing, and an exception from it is not looked at.
struct DeviceInfoLease {
  KYVDeviceInfo* info = nullptr;
  DeviceInfoLease() = default;
  DeviceInfoLease(const DeviceInfoLease&) = delete;
  DeviceInfoLease& operator=(const DeviceInfoLease&) = delete;
  ~DeviceInfoLease() {
    if (info != nullptr) guarded([&] { KYVfreeDeviceInfo(info); });
  }
};

}  // namespace

Herror getFirmwareVersion(DeviceContext& context, HostValue& out) {
  DeviceInfoLease lease;
  const Herror result = statusToHalconError(KYVgetDeviceInfo(context.handle, &lease.info));
  if (result != H_MSG_OK) {
    // A failed call leaves no record to release.
    lease.info = nullptr;
    return result;
  }
  // Success without a record: there is no version to show, and the host
  // must not get success with an unwritten result.
  if (lease.info == nullptr) return H_ERR_FG_DEVICE;
  std::snprintf(context.firmware_text, sizeof context.firmware_text, "v%d.%d.%d",
                lease.info->firmwareMajor, lease.info->firmwareMinor, lease.info->firmwarePatch);
  setText(out, context.firmware_text);
  return H_MSG_OK;
}

}  // namespace hacq
