// The eleven entries of the class record, one line of work each, every one
// behind the guard: whatever throws inside the module ends the call with
// its failure answer instead of unwinding into the host.
#include "entry/entries.h"

#include "boundary/guard.h"
#include "connection/open_close.h"
#include "grab/grab.h"
#include "info/info.h"
#include "params/set_get.h"
#include "state/slots.h"

namespace hacq {

namespace {

// The answer of the ten entries that return a code, given only when an exception ends the work. A
// code the work returns itself passes through as it is, so a host seeing this value can't tell the
// two cases apart if the work answers with it too.
constexpr Herror kFailed = H_ERR_FG_DEVICE;

}  // namespace

extern "C" {

// The result is a pointer, not a code, so kFailed can't serve here and nullptr stands for both a
// refusal and an exception.
InstanceRecord** FGOpenRequest(Hproc_handle proc_id, InstanceRecord* instance) noexcept {
  // No slot is the request's only failure answer.
  return guarded(nullptr, [&] { return requestSlot(proc_id, instance); });
}

Herror FGOpen(Hproc_handle proc_id, InstanceRecord* instance) noexcept {
  // The lambda captures the parameters by reference. That holds because its result is this entry's
  // return value, so it has run before they go out of scope; work kept for later would need
  // copies.
  return guarded(kFailed, [&] { return openDevice(proc_id, instance); });
}

Herror FGClose(Hproc_handle proc_id, InstanceRecord* instance) noexcept {
  return guarded(kFailed, [&] { return closeDevice(proc_id, instance); });
}

// No capacity comes with images: the grab writes from images[0] on, so the host's array must have
// room for the images of every channel. A fetch that fails returns before *num is written.
Herror FGGrab(Hproc_handle proc_id, InstanceRecord* instance, HostImage* images,
              int32_t* num) noexcept {
  return guarded(kFailed, [&] { return grabImages(proc_id, instance, images, num); });
}

Herror FGGrabStartAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay) noexcept {
  // The work answers H_MSG_OK without reading the instance or maxDelay, so a success here says
  // nothing about the device.
  return guarded(kFailed, [&] { return startAsyncGrab(proc_id, instance, maxDelay); });
}

Herror FGGrabAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                   HostImage* images, int32_t* num) noexcept {
  // maxDelay goes no further than grabImagesAsync, which drops it; the wait is bounded by the
  // context's grab_timeout, as in FGGrab.
  return guarded(kFailed,
                 [&] { return grabImagesAsync(proc_id, instance, maxDelay, images, num); });
}

// *num_image counts the entries of *num_channel, not the images. Channels giving 2, 0 and 1 images
// yield the counts 2 and 1, so *num_image is 2 while *image holds three. The region, contour and
// data pointers are never written; on success their counts are 0.
Herror FGGrabData(Hproc_handle proc_id, InstanceRecord* instance, HostImage** image,
                  int32_t** num_channel, int32_t* num_image, void** region, int32_t* num_region,
                  void** contour, int32_t* num_contour, void** data, int32_t* num_data) noexcept {
  return guarded(kFailed, [&] {
    return grabData(proc_id, instance, image, num_channel, num_image, region, num_region, contour,
                    num_contour, data, num_data);
  });
}

Herror FGGrabDataAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                       HostImage** image, int32_t** num_channel, int32_t* num_image, void** region,
                       int32_t* num_region, void** contour, int32_t* num_contour, void** data,
                       int32_t* num_data) noexcept {
  return guarded(kFailed, [&] {
    return grabDataAsync(proc_id, instance, maxDelay, image, num_channel, num_image, region,
                         num_region, contour, num_contour, data, num_data);
  });
}

// Takes no instance, so it can be asked before any open, but query 3 passes fgClass on and so
// needs FGInit first. An unknown query still answers H_MSG_OK, with a text, a null list and a
// count of 0.
Herror FGInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
              int32_t* numValues) noexcept {
  return guarded(kFailed, [&] { return answerInfo(proc_id, query, info, values, numValues); });
}

Herror FGSetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  const HostValue* values, int32_t count) noexcept {
  return guarded(kFailed, [&] { return setParam(proc_id, instance, name, values, count); });
}

Herror FGGetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  HostValue* values, int32_t* count) noexcept {
  return guarded(kFailed, [&] { return getParam(proc_id, instance, name, values, count); });
}

}  // extern "C"

}  // namespace hacq
