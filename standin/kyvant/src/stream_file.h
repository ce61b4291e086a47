// Stream files: frames recorded from a simulated camera, played back by
// device type 15. The byte format is described in the README beside this
// folder; all numbers are little-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kyvant_interface.h"
#include "kyvant_stream_format.h"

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
// *reason, when given, says what is wrong: not found, empty, not a stream
// file, another version, truncated after frame N ...).
KYVStatus readStream(const char* path, Stream& stream, std::string* reason = nullptr);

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
  uint32_t announced_ = 0;
  uint32_t written_ = 0;
  bool failed_ = false;
};

}  // namespace kyv
