// The host's grab operators around the module's grab entries: the image
// array the host provides, the arrays the module hands back, and the
// release of what a failed grab left behind.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"

namespace acq {

namespace {

// Three records per channel of the largest frame the module can be given.
constexpr size_t kHostImageCapacity = 765;

// The count output as the host hands it over: no count the module could
// write, so a count it leaves unwritten shows. Read as 0 images.
constexpr int32_t kUnwrittenCount = INT32_MIN;

// Addresses that no allocation can return, to see which outputs the module
// wrote.
HostImage imageSentinel;
int32_t countSentinel;
char arraySentinel;

// A failed operator leaves no images behind: the host releases those the
// module created during the call (serial above `before`) and did not hand
// over.
void releaseCreatedSince(HostImage* records, size_t count, int64_t before) {
  for (size_t i = 0; i < count; ++i) {
    if (hsImageSerial(&records[i]) > before) hsFreeImage(&records[i]);
  }
}

size_t clampCount(int64_t count, size_t limit) {
  return count <= 0 ? 0 : std::min(static_cast<size_t>(count), limit);
}

// Entries that a block the host handed out holds, or `wanted` when the
// pointer is no host block (then the module's word is all there is).
size_t entriesAvailable(const void* block, size_t entrySize, size_t wanted) {
  const int64_t bytes = hsBlockSize(block);
  return bytes < 0 ? wanted : std::min(wanted, static_cast<size_t>(bytes) / entrySize);
}

template <typename Call>
Herror grabImages(std::vector<HostImage>* images, int32_t* count, Call&& call) {
  std::vector<HostImage> host(kHostImageCapacity);
  int32_t num = kUnwrittenCount;
  const int64_t before = hsLastImageSerial();
  const Herror result = call(host.data(), &num);
  if (count != nullptr) *count = num;
  const size_t reported = clampCount(num, host.size());
  if (result != H_MSG_OK) {
    releaseCreatedSince(host.data() + reported, host.size() - reported, before);
  }
  if (images == nullptr) {
    for (size_t i = 0; i < reported; ++i) hsFreeImage(&host[i]);
    return result;
  }
  images->assign(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(reported));
  return result;
}

void copyGrabData(HostImage* image, int32_t* numChannel, GrabData* out) {
  if (numChannel == nullptr || numChannel == &countSentinel) return;
  const size_t entries = entriesAvailable(numChannel, sizeof(int32_t),
                                          clampCount(out->numImage, SIZE_MAX / sizeof(int32_t)));
  out->numChannel.assign(numChannel, numChannel + entries);
  int64_t total = 0;
  for (int32_t count : out->numChannel) total += std::max(count, 0);
  if (image == nullptr || image == &imageSentinel) return;
  const size_t records =
      entriesAvailable(image, sizeof(HostImage), clampCount(total, SIZE_MAX / sizeof(HostImage)));
  out->images.assign(image, image + records);
}

template <typename Call>
Herror grabDataWith(GrabData* out, Call&& call) {
  HostImage* image = &imageSentinel;
  int32_t* numChannel = &countSentinel;
  int32_t numImage = -1;
  void* region = &arraySentinel;
  void* contour = &arraySentinel;
  void* data = &arraySentinel;
  int32_t trailing[3] = {-1, -1, -1};
  const int64_t before = hsLastImageSerial();
  const Herror result = call(&image, &numChannel, &numImage, &region, &trailing[0], &contour,
                             &trailing[1], &data, &trailing[2]);
  GrabData grabbed;
  grabbed.numImage = numImage;
  std::copy(std::begin(trailing), std::end(trailing), std::begin(grabbed.trailing));
  grabbed.untouchedArrays =
      region == &arraySentinel && contour == &arraySentinel && data == &arraySentinel;
  const bool imageBlock = image != &imageSentinel && hsBlockSize(image) >= 0;
  if (result == H_MSG_OK) {
    copyGrabData(image, numChannel, &grabbed);
  } else if (imageBlock) {
    releaseCreatedSince(image, static_cast<size_t>(hsBlockSize(image)) / sizeof(HostImage), before);
  }
  // The two arrays are the operator's local memory, released when it ends;
  // the images in them now belong to the caller.
  if (numChannel != &countSentinel) hsFree(numChannel);
  if (imageBlock) hsFree(image);
  if (out != nullptr) {
    *out = std::move(grabbed);
  } else {
    releaseImages(&grabbed.images);
  }
  return result;
}

}  // namespace

Herror grab(Module* module, Instance* instance, std::vector<HostImage>* images, int32_t* count) {
  return grabImages(images, count, [&](HostImage* host, int32_t* num) {
    return module->record->grab(module->proc, instance->record, host, num);
  });
}

Herror grabAsync(Module* module, Instance* instance, double maxDelay,
                 std::vector<HostImage>* images, int32_t* count) {
  return grabImages(images, count, [&](HostImage* host, int32_t* num) {
    return module->record->grabAsync(module->proc, instance->record, maxDelay, host, num);
  });
}

Herror grabStartAsync(Module* module, Instance* instance, double maxDelay) {
  return module->record->grabStartAsync(module->proc, instance->record, maxDelay);
}

Herror grabData(Module* module, Instance* instance, GrabData* out) {
  return grabDataWith(out, [&](HostImage** image, int32_t** numChannel, int32_t* numImage,
                               void** region, int32_t* numRegion, void** contour,
                               int32_t* numContour, void** data, int32_t* numData) {
    return module->record->grabData(module->proc, instance->record, image, numChannel, numImage,
                                    region, numRegion, contour, numContour, data, numData);
  });
}

Herror grabDataAsync(Module* module, Instance* instance, double maxDelay, GrabData* out) {
  return grabDataWith(out, [&](HostImage** image, int32_t** numChannel, int32_t* numImage,
                               void** region, int32_t* numRegion, void** contour,
                               int32_t* numContour, void** data, int32_t* numData) {
    return module->record->grabDataAsync(module->proc, instance->record, maxDelay, image,
                                         numChannel, numImage, region, numRegion, contour,
                                         numContour, data, numData);
  });
}

void releaseImages(std::vector<HostImage>* images) {
  if (images == nullptr) return;
  for (HostImage& image : *images) hsFreeImage(&image);
  images->clear();
}

}  // namespace acq
