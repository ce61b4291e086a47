// Stream files: frames recorded from a simulated camera, played back by
// device type 15. The byte format is described in the README beside this
// folder; reading and writing are kyvant_stream_io.h's, shared with the
// tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kyvant_interface.h"
#include "kyvant_stream_io.h"

namespace kyv {

struct FrameDeleter {
  void operator()(KYVFrame* frame) const;
};
using FramePtr = std::unique_ptr<KYVFrame, FrameDeleter>;

struct Stream {
  uint32_t frameMode = 0;
  float frameRate = 0.0f;
  std::vector<FramePtr> frames;
};

// Reads and checks a whole stream file: KYV_OK, or KYV_ERR_FILE when it
// cannot be read or is not a well-formed stream (then `stream` is empty and
// *reason, when given, says what is wrong: not found, a folder, empty, not
// a stream file, another version, frame N damaged ...). A file cut short
// after at least one whole frame is KYV_OK with its whole frames, and
// *warning says how many of how many announced.
KYVStatus readStream(const char* path, Stream& stream, std::string* reason = nullptr,
                     std::string* warning = nullptr);

// Writes a stream file frame by frame; the header announces frameCount
// frames, and finish() fails unless exactly that many were written.
class StreamWriter {
 public:
  StreamWriter() = default;
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  ~StreamWriter();

  KYVStatus open(const char* path, uint32_t frameMode, float frameRate, uint32_t frameCount);
  KYVStatus write(const KYVFrame& frame);
  KYVStatus finish();

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<kyvstream::Writer> writer_;
  uint32_t announced_ = 0;
};

}  // namespace kyv
