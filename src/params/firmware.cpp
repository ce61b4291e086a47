// The firmware text is one buffer shared by every instance: composing it
// and handing it out is one step under a lock, so two instances asking at
// once each get a whole text, never a mix of both.
#include "params/firmware.h"

#include <cstdio>
#include <mutex>

#include "device/diagnostics.h"
#include "host/module_locks.h"
#include "params/param_tables.h"

namespace hacq {

namespace {

// "v" and three signed 32-bit numbers with their dots: at most 36
// characters and the terminator.
char firmwareText[37];

}  // namespace

Herror getFirmwareVersion(KYVHandle handle, HostValue& out) {
  KYVDeviceInfo* info = nullptr;
  const Herror result = statusToHalconError(KYVgetDeviceInfo(handle, &info));
  // A failed call leaves no record to release.
  if (result != H_MSG_OK) return result;
  // Success without a record: there is no version to show, and the host
  // must not get success with an unwritten result.
  if (info == nullptr) return H_ERR_FG_DEVICE;
  Herror answer = H_MSG_OK;
  try {
    std::lock_guard<std::mutex> guard(firmwareLock());
    std::snprintf(firmwareText, sizeof firmwareText, "v%d.%d.%d", info->firmwareMajor,
                  info->firmwareMinor, info->firmwarePatch);
    setText(out, firmwareText);
  } catch (...) {
    answer = H_ERR_FG_DEVICE;
  }
  KYVfreeDeviceInfo(info);
  return answer;
}

}  // namespace hacq
