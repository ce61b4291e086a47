// The firmware text is one buffer shared by every instance: composing it
// and handing it out is one step under a lock, so two instances asking at
// once each get a whole text, never a mix of both.
#include "params/firmware.h"

#include <cstdio>
#include <mutex>

#include "device/diagnostics.h"
#include "host/boundary.h"
#include "host/module_locks.h"
#include "params/param_tables.h"

namespace hacq {

namespace {

// "v" and three signed 32-bit numbers with their dots: at most 36
// characters and the terminator.
char firmwareText[37];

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

Herror getFirmwareVersion(KYVHandle handle, HostValue& out) {
  DeviceInfoLease lease;
  const Herror result = statusToHalconError(KYVgetDeviceInfo(handle, &lease.info));
  if (result != H_MSG_OK) {
    // A failed call leaves no record to release.
    lease.info = nullptr;
    return result;
  }
  // Success without a record: there is no version to show, and the host
  // must not get success with an unwritten result.
  if (lease.info == nullptr) return H_ERR_FG_DEVICE;
  std::lock_guard<std::mutex> guard(firmwareLock());
  std::snprintf(firmwareText, sizeof firmwareText, "v%d.%d.%d", lease.info->firmwareMajor,
                lease.info->firmwareMinor, lease.info->firmwarePatch);
  setText(out, firmwareText);
  return H_MSG_OK;
}

}  // namespace hacq
