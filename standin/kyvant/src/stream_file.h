// Stream files: frames recorded from a simulated camera, played back by
// device type 15. The byte format is described in the README beside this
// folder; reading and writing are kyvant_stream_io.h's, shared with the
// tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kyvant_interface.h"
#include "kyvant_stream_io.h"

namespace kyv {

struct FrameDeleter {
  void operator()(KYVFrame* frame) const;
};
using FramePtr = std::unique_ptr<KYVFrame, FrameDeleter>;

// A stream file opened for playback. Opening reads the header, the first
// frame whole (so a file that cannot play even one frame is refused) and
// the headers of the others, passing over their pixels; a frame's pixels
// are read, and its checksum checked, only when it is played. So opening
// takes the time of a scan of headers and playing holds one frame, however
// long the recording.
class StreamPlayer {
 public:
  StreamPlayer() = default;
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  // KYV_OK, or KYV_ERR_FILE when the file cannot be read or is not a
  // well-formed stream (*reason, when given, says what is wrong: not
  // found, a folder, empty, not a stream file, another version, frame N
  // damaged ...). A file cut short after at least one whole frame is KYV_OK
  // with its whole frames, and *warning says how many of how many
  // announced. `name` is the file as later warnings name it.
  KYVStatus open(const char* path, const std::string& name, std::string* reason = nullptr,
                 std::string* warning = nullptr);

  uint32_t frameMode() const { return reader_.header().frameMode; }
  float frameRate() const { return reader_.header().frameRate; }

  // A new frame (for deleteFrame) with the next frame of the file, after
  // the last the first again when `loop`; null once there is none to give.
  // A frame found damaged as it is played (its checksum, or a file changed
  // since it was opened) is never given: the whole frames end before it,
  // and *warning says so, once.
  KYVFrame* next(bool loop, std::string* warning);

 private:
  std::mutex mutex_;  // devices without a thread play from the callers' threads
  kyvstream::Reader reader_;
  kyvstream::Frame frame_;  // the frame being read, its buffers kept
  std::string name_;
  uint32_t playable_ = 0;  // whole frames, counted at open, fewer once damage is found
  uint32_t next_ = 0;      // the next frame to give
};

// Writes a stream file frame by frame; the header announces frameCount
// frames until finish(), which makes it announce the frames written.
class StreamWriter {
 public:
  StreamWriter() = default;
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  ~StreamWriter();

  KYVStatus open(const char* path, uint32_t frameMode, float frameRate, uint32_t frameCount);
  KYVStatus write(const KYVFrame& frame);
  // Closes the file. A recording that ended early (a failed write or a
  // stop) keeps its whole frames, under a header that announces them (one
  // without any is no stream; the caller removes what it asked for).
  // KYV_ERR_FILE after a failed write (errno then says why) or when the
  // file cannot be finished; written() frames are in the file.
  KYVStatus finish();
  uint32_t written() const { return writer_ ? writer_->written() : 0; }

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<kyvstream::Writer> writer_;
  uint32_t announced_ = 0;
  uint32_t frameMode_ = 0;
};

}  // namespace kyv
