// The five grab entries: one frame fetched per call, every channel turned
// into host images in channel order, the frame given back before returning.
// The asynchronous entries grab at the moment they are called; there is no
// acquisition running in the background.
#include "grab/grab.h"

#include <cstddef>
#include <cstdint>

#include "boundary/guard.h"
#include "boundary/host_call.h"
#include "boundary/lease.h"
#include "grab/channel.h"
#include "messages/message_texts.h"
#include "messages/messages.h"
#include "state/device_context.h"

namespace hacq {

namespace {

// A frame handed out by the library, given back when the grab leaves. The
// library's contract is one pointer variable per frame: the fetch writes
// the lease's own variable and the release is given its address.
void releaseFrame(KYVFrame*& frame) {
  if (frame != nullptr) KYVfreeFrame(&frame);
}

using FrameLease = Lease<KYVFrame*, void (*)(KYVFrame*&)>;

// Fetches the instance's next frame into the lease. False when the grab ends
// here with *result. The statuses 1 and 2 complete with a warning: they are
// reported like any other, and a frame handed out with them is used.
bool fetchFrame(InstanceRecord* instance, FrameLease* lease, Herror* result) {
  const DeviceContext* context = contextOf(instance);
  const KYVStatus status = KYVgetFrame(context->handle, &lease->record(), context->grab_timeout);
  if (status != KYV_OK) {
    *result = composeDeviceFailure(msg::kFetchFailed, status);
    if (*result != H_MSG_OK) {
      // A failed fetch hands out no frame; whatever it left is not ours.
      lease->record() = nullptr;
      return false;
    }
  }
  *result = H_MSG_OK;
  return true;
}

Herror accessGlobals(Hproc_handle proc_id) {
  return HACQ_TRACE_AND_CHECK(HAccessGlVar(proc_id, 64, 0, nullptr, 0.0, nullptr, nullptr, 0));
}

// How the start both grab entries share ended.
enum class Start {
  kFrame,    // a frame is in the lease, the host's globals accessed
  kNoFrame,  // the library completed without a frame: nothing to convert
  kEnded,    // the grab ends here with *result
};

// The fetch and the checks before any conversion: the frame fetched into
// the lease, then the host's globals accessed (only when there is a frame).
Start startGrab(Hproc_handle proc_id, InstanceRecord* instance, FrameLease* lease, Herror* result) {
  if (!fetchFrame(instance, lease, result)) return Start::kEnded;
  if (lease->record() == nullptr) return Start::kNoFrame;
  *result = accessGlobals(proc_id);
  return *result == H_MSG_OK ? Start::kFrame : Start::kEnded;
}

int32_t channelCount(const KYVFrame& frame) {
  return frame.channels != nullptr ? frame.channelCount : 0;
}

// Converts every channel into images[0...] in order; *filled holds the
// images of the channels completed so far, also when a channel fails.
Herror convertChannels(Hproc_handle proc_id, const KYVFrame& frame, HostImage* images,
                       int32_t* filled) {
  int32_t position = 0;
  *filled = 0;
  for (int32_t i = 0; i < channelCount(frame); ++i) {
    const KYVChannel* channel = frame.channels[i];
    if (channel == nullptr) continue;
    int32_t created = 0;
    const Herror result = channelToImages(proc_id, *channel, images, position, &created);
    if (result != H_MSG_OK) return result;
    position += created;
    *filled = position;
  }
  return H_MSG_OK;
}

}  // namespace

Herror grabImages(Hproc_handle proc_id, InstanceRecord* instance, HostImage* images, int32_t* num) {
  FrameLease lease(nullptr, releaseFrame);
  Herror result = H_MSG_OK;
  switch (startGrab(proc_id, instance, &lease, &result)) {
    case Start::kEnded:
      return result;
    case Start::kNoFrame:
      *num = 0;
      return H_MSG_OK;
    case Start::kFrame:
      break;
  }
  return convertChannels(proc_id, *lease.record(), images, num);
}

Herror startAsyncGrab(Hproc_handle /*proc_id*/, InstanceRecord* /*instance*/, double /*maxDelay*/) {
  return H_MSG_OK;
}

Herror grabImagesAsync(Hproc_handle proc_id, InstanceRecord* instance, double /*maxDelay*/,
                       HostImage* images, int32_t* num) {
  return grabImages(proc_id, instance, images, num);
}

Herror grabData(Hproc_handle proc_id, InstanceRecord* instance, HostImage** image,
                int32_t** num_channel, int32_t* num_image, void** /*region*/, int32_t* num_region,
                void** /*contour*/, int32_t* num_contour, void** /*data*/, int32_t* num_data) {
  FrameLease lease(nullptr, releaseFrame);
  Herror result = H_MSG_OK;
  switch (startGrab(proc_id, instance, &lease, &result)) {
    case Start::kEnded:
      return result;
    case Start::kNoFrame:
      *num_image = 0;
      *num_region = 0;
      *num_contour = 0;
      *num_data = 0;
      return H_MSG_OK;
    case Start::kFrame:
      break;
  }
  const KYVFrame& frame = *lease.record();

  *num_image = channelCount(frame);
  void* countBlock = nullptr;
  const size_t countBytes = static_cast<size_t>(*num_image) * sizeof(int32_t);
  result = HACQ_ALLOCATE_AND_CHECK(
      HXAllocLocal(proc_id, countBytes, kSourceFile, __LINE__, &countBlock), countBlock);
  if (result != H_MSG_OK) return result;
  auto* counts = static_cast<int32_t*>(countBlock);
  *num_channel = counts;

  // One entry per channel the module converts, so the host can group the
  // images by them.
  int32_t entries = 0;
  size_t totalImages = 0;
  for (int32_t i = 0; i < channelCount(frame); ++i) {
    const int32_t images = imagesOfChannel(frame.channels[i]);
    if (images == 0) continue;
    counts[entries++] = images;
    totalImages += static_cast<size_t>(images);
  }
  *num_image = entries;

  void* imageBlock = nullptr;
  const size_t imageBytes = totalImages * sizeof(HostImage);
  result = HACQ_ALLOCATE_AND_CHECK(
      HXAllocLocal(proc_id, imageBytes, kSourceFile, __LINE__, &imageBlock), imageBlock);
  if (result != H_MSG_OK) return result;
  auto* images = static_cast<HostImage*>(imageBlock);
  *image = images;

  int32_t filled = 0;
  result = convertChannels(proc_id, frame, images, &filled);
  if (result != H_MSG_OK) return result;
  *num_region = 0;
  *num_contour = 0;
  *num_data = 0;
  return H_MSG_OK;
}

Herror grabDataAsync(Hproc_handle proc_id, InstanceRecord* instance, double /*maxDelay*/,
                     HostImage** image, int32_t** num_channel, int32_t* num_image, void** region,
                     int32_t* num_region, void** contour, int32_t* num_contour, void** data,
                     int32_t* num_data) {
  return grabData(proc_id, instance, image, num_channel, num_image, region, num_region, contour,
                  num_contour, data, num_data);
}

}  // namespace hacq
