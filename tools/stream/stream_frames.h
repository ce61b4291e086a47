// A grabbed frame written into a stream file, as record and the viewer's
// recordings write it: each channel with the stream format's channel
// number, the device format it came from (colour planes interleaved again,
// as 8-8-8), and a timestamp from the frame's number at the recorded rate.
#pragma once

#include <cstdint>
#include <vector>

#include "frames/channels.h"
#include "kyvant_stream_io.h"

namespace tool {

// False after a failed write.
bool writeStreamFrame(kyvstream::Writer& writer, uint32_t number, float rate,
                      const std::vector<Channel>& channels);

}  // namespace tool
