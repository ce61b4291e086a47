// Opening and closing a device: the context is prepared, the Generic list
// becomes the device library's configuration, the device type is checked
// and the library opens the device into the context's handle.
#include "connection/open_close.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "boundary/lease.h"
#include "connection/generic.h"
#include "messages/message_texts.h"
#include "messages/messages.h"
#include "state/device_context.h"
#include "state/slots.h"
#include "status/status.h"

namespace hacq {

namespace {

constexpr uint32_t kStartGrabTimeout = 2000;  // milliseconds
constexpr int32_t kOpenedState = 5;

// Device types that stream frames through the library's queue; an unset
// queue (length and mode both 0) becomes one frame, DropOldest.
constexpr std::array<uint32_t, 8> kQueuedDeviceTypes = {
    KYV_DEVICE_ETHERNET, KYV_DEVICE_VELSTREAM, 18521, 20530, 31068, 39846, 43457, 45856};
// Device types that open as they are configured.
constexpr std::array<uint32_t, 5> kPlainDeviceTypes = {KYV_DEVICE_USB, KYV_DEVICE_UART, 5035, 31293,
                                                       41924};

template <size_t N>
bool isOneOf(const std::array<uint32_t, N>& codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// 2 when the configured device type is one the module opens; otherwise its
// message is printed (when allowed) and the buffers released.
Herror checkDeviceType(Hproc_handle proc_id, KYVConfig* config) {
  const uint32_t type = config->deviceType;
  if (isOneOf(kQueuedDeviceTypes, type) || isOneOf(kPlainDeviceTypes, type)) return H_MSG_OK;
  printFixed(type == KYV_DEVICE_ANY ? msg::kDeviceTypeMissing : msg::kDeviceTypeUnsupported);
  return releaseConfigStrings(proc_id, config, statusToHalconError(KYV_ERR_INVALID_ARGUMENT));
}

void applyQueueDefaults(KYVConfig* config) {
  if (!isOneOf(kQueuedDeviceTypes, config->deviceType)) return;
  if (config->frameQueueLength != 0 || config->frameQueueMode != 0) return;
  config->frameQueueLength = 1;
  config->frameQueueMode = KYV_QUEUE_DROP_OLDEST;
}

// Whether the library left an open device in the context: status 0, or a
// warning status (1, 2) with a handle stored. Only such a device is counted,
// so that its later close keeps the count of open devices right.
bool deviceLeftOpen(KYVStatus status, const DeviceContext* context) {
  if (status == KYV_OK) return true;
  return (status == KYV_WARNING || status == KYV_PARTIAL) && context->handle != nullptr;
}

// A failed open, reported with the status's text. A warning status answers
// 2 when it left a device open, 5302 when it did not.
Herror answerFailedOpen(KYVStatus status, bool opened) {
  const Herror code = composeDeviceFailure(msg::kOpenFailed, status);
  if (status != KYV_WARNING && status != KYV_PARTIAL) return code;
  return opened ? H_MSG_OK : H_ERR_FG_DEVICE;
}

}  // namespace

// Opens and closes are serialised with the open requests: the slot scan and
// the store of the handle are one step for every other host thread. The
// lock is held across the library's open and close, which may report events
// on this thread or wait for the library's own; infoEvent never takes it.
Herror openDevice(Hproc_handle proc_id, InstanceRecord* instance) {
  InstanceSlots& slots = moduleSlots();
  std::lock_guard<std::mutex> guard(slots.lock());
  DeviceContext* context = contextOf(instance);
  // From here on the slot is this open's, whatever its outcome.
  slots.commit(context);
  instance->openFlag = 0;
  // The latches register_addr and lib_param_addr stay as the slot's last
  // opening left them.
  context->handle = nullptr;
  context->grab_timeout = kStartGrabTimeout;
  instance->openState = kOpenedState;

  KYVConfig config{};
  KYVinitConfig(&config);
  // The configuration's buffers, given back however the open ends: the
  // paths that end it normally release them themselves, and an exception
  // unwinding through the open (a throwing host or library call) would
  // otherwise leave them behind. A released record holds no buffer, so the
  // release here then gives nothing back twice.
  const Lease buffers(
      &config, [proc_id](KYVConfig* held) { releaseConfigStrings(proc_id, held, H_MSG_OK); });

  const Herror parsed = parseGenericList(proc_id, instance, &config);
  if (parsed != H_MSG_OK) return parsed;
  const Herror typeChecked = checkDeviceType(proc_id, &config);
  if (typeChecked != H_MSG_OK) return typeChecked;
  applyQueueDefaults(&config);
  config.infoEvent = infoEvent;

  const KYVStatus status = KYVopen(&config, &context->handle);
  // The library keeps no reference to the configuration's buffers once the
  // open has returned.
  releaseConfigStrings(proc_id, &config, H_MSG_OK);
  const bool opened = deviceLeftOpen(status, context);
  if (opened) slots.countOpened();
  if (status != KYV_OK) return answerFailedOpen(status, opened);
  return H_MSG_OK;
}

Herror closeDevice(Hproc_handle /*proc_id*/, InstanceRecord* instance) {
  InstanceSlots& slots = moduleSlots();
  std::lock_guard<std::mutex> guard(slots.lock());
  // The library clears the handle through its address; only then is the
  // slot free again.
  const KYVStatus status = KYVclose(&contextOf(instance)->handle);
  slots.release();
  if (status != KYV_OK) printFixed(msg::kCloseFailed);
  return H_MSG_OK;
}

}  // namespace hacq
