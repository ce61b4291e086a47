/*
 * Turns recorded stream files into library frames for playback, and library frames into stream
 * files for recording. For playback, opening scans the file once to count the frames that are
 * whole, rewinds, and then hands out one newly allocated frame per call. If a frame turns out bad
 * during play, the count shrinks to the frames before it. For recording, a header with an
 * announced count goes out first, then the frames, and finishing corrects the header if the count
 * turned out different. The byte format itself is handled by the kyvstream reader and writer,
 * whose position and error state these classes depend on.
 */
#include "stream_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "frame_buffer.h"
#include "wide_path.h"

namespace kyv {

namespace {

// Copies a read frame into one the library can hand out. The stream stores one timestamp per
// frame, so each channel gets that same value. The channel count fits in a uint8_t because the
// reader refuses a frame that announces more than 255.
FramePtr toFrame(const kyvstream::Frame& read, uint32_t frameMode) {
  FramePtr frame(newFrame(static_cast<uint8_t>(read.channels.size())));
  frame->frameNumber = read.frameNumber;
  frame->timestamp = read.timestamp;
  frame->frameMode = frameMode;
  for (size_t c = 0; c < read.channels.size(); ++c) {
    const kyvstream::Channel& from = read.channels[c];
    KYVChannel& channel = *frame->channels[c];
    channel.channelId = from.channelId;
    channel.width = from.width;
    channel.height = from.height;
    channel.dataFormat = from.dataFormat;
    channel.timestamp = read.timestamp;
    const auto length = static_cast<uint32_t>(from.data.size());
    channel.dataLength = static_cast<int32_t>(length);
    uint8_t* data = allocChannelData(channel, length, false);
    if (length != 0) std::memcpy(data, from.data.data(), length);
  }
  return frame;
}

}  // namespace

void FrameDeleter::operator()(KYVFrame* frame) const {
  deleteFrame(frame);
}

KYVStatus StreamPlayer::open(const char* path, const std::string& name, std::string* reason,
                             std::string* warning) {
  using Next = kyvstream::Reader::Next;
  using Pixels = kyvstream::Reader::Pixels;
  // Gives the code below a string to write to when the caller passed no reason.
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  why.clear();
  if (warning != nullptr) warning->clear();
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = name;
  if (!reader_.open(path, why)) return KYV_ERR_FILE;
  Next end;
  // Walks the whole file to count its frames. The first frame has its pixels read and summed, the
  // later ones are passed over, so a bad checksum in a later frame shows up in next() instead.
  do {
    // The first frame is checked to its checksum: a file that cannot give
    // even one frame is refused now, not when it is first grabbed.
    end = reader_.next(frame_, why, reader_.framesRead() == 0 ? Pixels::kCheck : Pixels::kSkip);
  } while (end == Next::kFrame);
  // Damage found anywhere in the scan refuses the file, even when whole frames come before it;
  // only a file that simply ends too early goes on to the kCut handling below.
  if (end == Next::kDamaged) return KYV_ERR_FILE;
  const kyvstream::Header& header = reader_.header();
  playable_ = reader_.framesRead();
  if (end == Next::kCut) {
    // With 100 frames announced and the file ending inside the 41st, playable_ is 40 and the text
    // reads "truncated after 40 whole frames of the 100 it announces".
    const std::string cut = "truncated after " + std::to_string(playable_) +
                            " whole frames of the " + std::to_string(header.frameCount) +
                            " it announces";
    // A recording that was stopped by a crash or a full disk still plays
    // what it holds whole.
    if (playable_ == 0) {
      why = cut;
      return KYV_ERR_FILE;
    }
    if (warning != nullptr) {
      *warning = cut + "; playing the " + std::to_string(playable_) + " whole frames";
    }
  }
  // The scan leaves the reader at its end, where it refuses further reads. The seek clears that
  // state and sets its frame index back to 0, in step with next_.
  if (!reader_.seek(kyvstream::kHeaderBytes, 0)) {
    why = std::string("cannot be read again from its first frame: ") + std::strerror(errno);
    return KYV_ERR_FILE;
  }
  why.clear();
  next_ = 0;
  return KYV_OK;
}

// Unlike in open, warning must point to a string here, because it is written without a null test.
KYVFrame* StreamPlayer::next(bool loop, std::string* warning) {
  using Next = kyvstream::Reader::Next;
  std::lock_guard<std::mutex> lock(mutex_);
  // A second turn starts again at the first frame after damage was found.
  for (int turn = 0; turn < 2; ++turn) {
    if (next_ >= playable_) {
      // After a failed rewind next_ still holds the old count while playable_ is 0; this brings
      // the two together again.
      next_ = playable_;
      if (!loop || playable_ == 0) return nullptr;
      if (!reader_.seek(kyvstream::kHeaderBytes, 0)) {
        // With nothing left to play, later calls return null above without repeating the warning.
        playable_ = 0;
        *warning = "Stream file " + name_ +
                   ": cannot be read again from its first frame: " + std::strerror(errno) +
                   "; no frame is left to play";
        return nullptr;
      }
      next_ = 0;
    }
    std::string why;
    const Next got = reader_.next(frame_, why);
    if (got == Next::kFrame) {
      ++next_;
      return toFrame(frame_, reader_.header().frameMode).release();
    }
    // Damage the scan at open could not see (a checksum), or the file was
    // changed since: the whole frames end before this one.
    const uint32_t at = next_;
    // If frame 6 of 10 fails, playable_ becomes 6 and equals next_. The second turn then rewinds
    // and gives frame 0 when looping, or returns null when not. Later rounds play frames 0 to 5
    // and do not reach the bad one again.
    playable_ = at;
    // The reader explains damage itself but leaves why empty when the bytes run out, so the reason
    // is supplied here.
    if (got != Next::kDamaged) {
      why = "frame " + std::to_string(at) +
            " can no longer be read whole (the file is shorter than when it was opened)";
    }
    *warning = "Stream file " + name_ + ": " + why +
               (at == 0 ? std::string("; no frame is left to play")
                        : "; playing the " + std::to_string(at) + " whole frames before it");
  }
  return nullptr;
}

// Closes a file that finish() did not. The header then still announces the original count, so a
// shorter recording opens for playback as a truncated one.
StreamWriter::~StreamWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

KYVStatus StreamWriter::open(const char* path, uint32_t frameMode, float frameRate,
                             uint32_t frameCount) {
  // One file at a time: a second open is refused while a file is held. If writing the header
  // fails, the file stays held until finish() or the destructor closes it.
  if (path == nullptr || file_ != nullptr) return KYV_ERR_INVALID_ARGUMENT;
  file_ = widepath::openFile(path, "wb");
  if (file_ == nullptr) return KYV_ERR_FILE;
  announced_ = frameCount;
  frameMode_ = frameMode;
  writer_ = std::make_unique<kyvstream::Writer>(file_);
  return writer_->begin(frameMode, frameRate, frameCount) ? KYV_OK : KYV_ERR_FILE;
}

KYVStatus StreamWriter::write(const KYVFrame& frame) {
  if (!writer_) return KYV_ERR_FILE;
  // The views point into the frame's own buffers, so the pixels are not copied on their way to the
  // file.
  std::vector<kyvstream::ChannelView> views(frame.channelCount);
  for (uint8_t c = 0; c < frame.channelCount; ++c) {
    const KYVChannel& channel = *frame.channels[c];
    kyvstream::ChannelView& view = views[c];
    view.channelId = channel.channelId;
    view.width = channel.width;
    view.height = channel.height;
    view.dataFormat = channel.dataFormat;
    view.data = static_cast<const uint8_t*>(channel.data);
    // The bytes the buffer really holds, which is what playback can give.
    view.bytes = channel.data == nullptr ? 0 : channelBufferSize(channel);
  }
  return writer_->write(frame.frameNumber, frame.timestamp, views.data(), views.size())
             ? KYV_OK
             : KYV_ERR_FILE;
}

KYVStatus StreamWriter::finish() {
  if (file_ == nullptr) return KYV_ERR_FILE;
  // The header is rewritten only when the count differs. With 100 announced and the disk full
  // after 40, header() cuts off the partial frame and announces 40. The file can then be played,
  // yet failed() stays set and the caller still gets KYV_ERR_FILE.
  const bool kept =
      writer_->written() == announced_ || writer_->header(writer_->written(), frameMode_);
  const bool ok = kept && writer_->flush() && !writer_->failed();
  // Taken before fclose, which may change errno; the value is put back into errno after the close.
  const int error = writer_->error();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // The system's reason for a failed write, for a caller that has only
  // the status.
  if (error != 0) errno = error;
  return closed && ok ? KYV_OK : KYV_ERR_FILE;
}

}  // namespace kyv
