// The host's images: a pixel buffer per image record, 64-byte aligned,
// recycled through a pool keyed by size as a host's allocator recycles
// memory, so that a grab loop does not measure page faults.
#include <array>
#include <cstring>
#include <new>

#include "host_state.h"

using hs::hostMutex;
using hs::state;

namespace {

constexpr size_t kAlignment = 64;
// Beyond this a request is taken as refused rather than tried: it also keeps
// width x height x pixel size far from overflowing.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 40;

struct PixelType {
  int32_t kind;
  uint8_t bytes;
  uint8_t bits;  // the host's default bits per pixel of the type
};

constexpr std::array<PixelType, 5> kPixelTypes{{
    {H_IMAGE_BYTE, 1, 8},
    {H_IMAGE_INT4, 4, 32},
    {H_IMAGE_REAL, 4, 32},
    {H_IMAGE_INT2, 2, 16},
    {H_IMAGE_UINT2, 2, 16},
}};

const PixelType* pixelType(int32_t kind) {
  for (const PixelType& type : kPixelTypes) {
    if (type.kind == kind) return &type;
  }
  return nullptr;
}

void* newBuffer(size_t capacity) {
  return ::operator new (capacity, std::align_val_t{kAlignment}, std::nothrow);
}

void deleteBuffer(void* buffer) {
  ::operator delete (buffer, std::align_val_t{kAlignment});
}

// A buffer of this capacity, from the pool when one waits there. Caller
// holds the lock.
void* takeBuffer(size_t capacity) {
  auto& pool = state().imagePool;
  const auto found = pool.find(capacity);
  if (found == pool.end() || found->second.empty()) return newBuffer(capacity);
  void* buffer = found->second.back();
  found->second.pop_back();
  return buffer;
}

// Caller holds the lock.
void poolBuffer(void* buffer, size_t capacity) {
  try {
    state().imagePool[capacity].push_back(buffer);
  } catch (...) {
    deleteBuffer(buffer);
  }
}

// Caller holds the lock.
const hs::ImageBuffer* liveImage(const HostImage* image) {
  if (image == nullptr || image->pixel == nullptr) return nullptr;
  const auto& images = state().images;
  const auto found = images.find(image->pixel);
  return found != images.end() ? &found->second : nullptr;
}

}  // namespace

extern "C" {

HOST_API Herror HNewImage(Hproc_handle /*proc_id*/, HostImage* image, int32_t kind, int32_t width,
                          int32_t height) {
  std::lock_guard<std::mutex> lock(hostMutex());
  Herror planned = H_MSG_OK;
  if (hs::plannedFailure(HS_FN_NEW_IMAGE, &planned)) return planned;
  const PixelType* type = pixelType(kind);
  if (image == nullptr || type == nullptr || width < 0 || height < 0) return HS_ERR_WRONG_IMAGE;
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * type->bytes;
  if (bytes > kMaxImageBytes) return H_ERR_OUT_OF_MEMORY;
  // Rounded up to whole alignment units, at least one, so that an empty
  // image still owns a distinct buffer.
  const size_t capacity =
      bytes == 0 ? kAlignment : (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* buffer = takeBuffer(capacity);
  if (buffer == nullptr) return H_ERR_OUT_OF_MEMORY;
  hs::State& host = state();
  try {
    host.images[buffer] = hs::ImageBuffer{bytes, capacity, host.lastImageSerial + 1};
  } catch (...) {
    poolBuffer(buffer, capacity);
    return H_ERR_OUT_OF_MEMORY;
  }
  ++host.lastImageSerial;
  if (host.settings.poison) std::memset(buffer, hs::kPoisonByte, bytes);
  *image = HostImage{};
  image->kind = kind;
  image->pixel = buffer;
  const auto bits = host.settings.imageBits.find(kind);
  image->bitsPerPixel =
      bits != host.settings.imageBits.end() ? static_cast<uint8_t>(bits->second) : type->bits;
  image->width = width;
  image->height = height;
  return H_MSG_OK;
}

HOST_API void hsSetImageBits(int32_t kind, int32_t bits) {
  std::lock_guard<std::mutex> lock(hostMutex());
  auto& overrides = state().settings.imageBits;
  if (bits < 0) {
    overrides.erase(kind);
  } else {
    overrides[kind] = bits;
  }
}

HOST_API void hsFreeImage(HostImage* image) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::ImageBuffer* live = liveImage(image);
  if (live == nullptr) return;
  const size_t capacity = live->capacity;
  void* buffer = image->pixel;
  state().images.erase(buffer);
  poolBuffer(buffer, capacity);
  // A second release of the same record is then a no-op.
  image->pixel = nullptr;
}

HOST_API int64_t hsLiveImages(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return static_cast<int64_t>(state().images.size());
}

HOST_API void hsSetImagePoison(int32_t on) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.poison = on != 0;
}

HOST_API int64_t hsImageBytes(const HostImage* image) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::ImageBuffer* live = liveImage(image);
  return live != nullptr ? static_cast<int64_t>(live->bytes) : -1;
}

HOST_API int64_t hsImageSerial(const HostImage* image) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::ImageBuffer* live = liveImage(image);
  return live != nullptr ? live->serial : -1;
}

HOST_API int64_t hsLastImageSerial(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().lastImageSerial;
}

}  // extern "C"
