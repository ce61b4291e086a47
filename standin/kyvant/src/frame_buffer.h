// Frames and channels as the library hands them out: one KYVFrame, an array
// of channel pointers and, per channel, a data buffer of exactly the size the
// producer asked for, so that a reader who trusts a wrong length is caught by
// the sanitizers rather than reading the next channel.
#pragma once

#include <cstdint>

#include "kyvant_interface.h"

namespace kyv {

// A frame with `channelCount` zeroed channels and no data yet.
KYVFrame* newFrame(uint8_t channelCount);

// Gives the channel a data buffer of `bytes` bytes (zeroed) and returns it;
// with nullData the channel's data pointer stays null.
uint8_t* allocChannelData(KYVChannel& channel, uint32_t bytes, bool nullData);

// Size of the buffer allocChannelData gave the channel.
uint32_t channelBufferSize(const KYVChannel& channel);

// Frees the frame, its channels and their data; null is ignored.
void deleteFrame(KYVFrame* frame);

}  // namespace kyv
