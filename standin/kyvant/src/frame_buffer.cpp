/*
 * Builds and frees the frames that the library hands out, using plain new and delete, so
 * deleteFrame has to match each allocation made here.
 */
#include "frame_buffer.h"

#include <new>

namespace kyv {

namespace {

// The channel's reserved field is ours: it remembers the true buffer size,
// which may differ from the dataLength a script declares.
void rememberSize(KYVChannel& channel, uint32_t bytes) {
  channel.reserved = bytes;
}

}  // namespace

KYVFrame* newFrame(uint8_t channelCount) {
  auto* frame = new KYVFrame{};
  frame->channelCount = channelCount;
  if (channelCount == 0) return frame;
  try {
    // The pointers start null so that, if a later channel cannot be allocated, deleteFrame skips
    // the empty slots and frees the rest.
    frame->channels = new KYVChannel*[channelCount]();
    for (uint8_t i = 0; i < channelCount; ++i) frame->channels[i] = new KYVChannel{};
  } catch (...) {
    deleteFrame(frame);
    throw;
  }
  return frame;
}

uint8_t* allocChannelData(KYVChannel& channel, uint32_t bytes, bool nullData) {
  // Pointer and size are cleared before allocating, so a failed allocation leaves no dangling
  // buffer.
  delete[] static_cast<uint8_t*>(channel.data);
  channel.data = nullptr;
  rememberSize(channel, 0);
  if (nullData) return nullptr;
  // A request for 0 bytes still gets a non-null one-byte buffer, though the recorded size is 0.
  auto* data = new uint8_t[bytes == 0 ? 1 : bytes]();
  channel.data = data;
  rememberSize(channel, bytes);
  return data;
}

uint32_t channelBufferSize(const KYVChannel& channel) {
  return channel.reserved;
}

void deleteFrame(KYVFrame* frame) {
  if (frame == nullptr) return;
  if (frame->channels != nullptr) {
    for (uint8_t i = 0; i < frame->channelCount; ++i) {
      KYVChannel* channel = frame->channels[i];
      if (channel == nullptr) continue;
      delete[] static_cast<uint8_t*>(channel->data);
      delete channel;
    }
    delete[] frame->channels;
  }
  delete frame;
}

}  // namespace kyv
