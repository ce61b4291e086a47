/*
 * Moves frames between stream files and the library's KYVFrame. Reading pulls one frame at a time
 * from a kyvstream::Reader, copies each into a frame of its own and hands over the collection only
 * when the file has proved usable. Writing goes the other way without copying: each frame is
 * described by views and passed to a kyvstream::Writer. StreamWriter needs open, then write for
 * each frame, then finish, which decides whether the recording counts as complete.
 */
#include "stream_file.h"

#include <cstring>
#include <string>

#include "frame_buffer.h"

namespace kyv {

namespace {

FramePtr toFrame(const kyvstream::Frame& read, uint32_t frameMode) {
  // The cast to 8 bits relies on the reader having refused frames with more than kMaxChannels
  // channels.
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

KYVStatus readStream(const char* path, Stream& stream, std::string* reason, std::string* warning) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  why.clear();
  if (warning != nullptr) warning->clear();
  // Emptied before anything can fail; frames gather in `loaded` and are moved over only at the
  // end, so an error return leaves no partial stream.
  stream = Stream{};
  kyvstream::Reader reader;
  if (!reader.open(path, why)) return KYV_ERR_FILE;
  const kyvstream::Header& header = reader.header();
  Stream loaded;
  loaded.frameMode = header.frameMode;
  loaded.frameRate = header.frameRate;
  kyvstream::Frame frame;
  for (;;) {
    const kyvstream::Reader::Next next = reader.next(frame, why);
    if (next == kyvstream::Reader::Next::kFrame) {
      loaded.frames.push_back(toFrame(frame, header.frameMode));
      continue;
    }
    // One damaged frame rejects the file, including the whole frames already read from it.
    if (next == kyvstream::Reader::Next::kDamaged) return KYV_ERR_FILE;
    if (next == kyvstream::Reader::Next::kCut) {
      const std::string cut = "truncated after " + std::to_string(reader.framesRead()) +
                              " whole frames of the " + std::to_string(header.frameCount) +
                              " it announces";
      // A recording that was stopped by a crash or a full disk still plays
      // what it holds whole.
      if (reader.framesRead() == 0) {
        // The reader leaves its reason empty for a cut file, so it is filled in here.
        why = cut;
        return KYV_ERR_FILE;
      }
      if (warning != nullptr) {
        *warning = cut + "; playing the " + std::to_string(reader.framesRead()) + " whole frames";
      }
    }
    break;
  }
  why.clear();
  stream = std::move(loaded);
  return KYV_OK;
}

StreamWriter::~StreamWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

KYVStatus StreamWriter::open(const char* path, uint32_t frameMode, float frameRate,
                             uint32_t frameCount) {
  if (path == nullptr || file_ != nullptr) return KYV_ERR_INVALID_ARGUMENT;
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return KYV_ERR_FILE;
  announced_ = frameCount;
  writer_ = std::make_unique<kyvstream::Writer>(file_);
  // When the header cannot be written, file_ stays set, and the destructor or finish() closes it.
  return writer_->begin(frameMode, frameRate, frameCount) ? KYV_OK : KYV_ERR_FILE;
}

KYVStatus StreamWriter::write(const KYVFrame& frame) {
  if (!writer_) return KYV_ERR_FILE;
  // The views borrow the channels' memory, so the frame must stay unchanged until the write below
  // returns.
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
  const bool ok = writer_->flush() && writer_->written() == announced_;
  // Closed even when the flush or the frame count failed. fclose can itself report a late write
  // error, so its result counts too.
  const bool closed = std::fclose(file_) == 0;
  // Cleared so that the destructor does not close the file a second time.
  file_ = nullptr;
  return closed && ok ? KYV_OK : KYV_ERR_FILE;
}

}  // namespace kyv
