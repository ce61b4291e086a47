// Reading and writing stream files (layout in kyvant_stream_format.h), one
// frame at a time, for the device stand-in's playback and recorder and for
// the tool's recorder and its stream commands. Every size a file declares
// is checked against its pixel format and against the bytes the file still
// holds before anything is allocated for it, and a reader holds at most one
// frame's pixels, so no file, whatever it declares or however long it is,
// costs more memory than its largest frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kyvant_stream_format.h"

namespace kyvstream {

struct Header {
  uint32_t version = kVersion;
  uint32_t frameCount = 0;  // as announced
  float frameRate = 0.0f;
  uint32_t frameMode = 0;
};

struct Channel {
  uint32_t channelId = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t dataFormat = 0;
  uint32_t bytes = 0;         // as its header declares them
  std::vector<uint8_t> data;  // the bytes, when they were read (Pixels::kRead)
};

struct Frame {
  uint32_t frameNumber = 0;
  uint64_t timestamp = 0;
  std::vector<Channel> channels;
};

// One channel to write: the bytes are the caller's.
struct ChannelView {
  uint32_t channelId = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t dataFormat = 0;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
};

// Bytes per pixel of a device data format, 0 for a format not known.
uint32_t formatBytes(uint32_t dataFormat);
// "U16", "RGB888" ...; "?" for a format not known.
const char* formatName(uint32_t dataFormat);
// The channel kind of a channelId ("distance", "x", ...), "?" when unknown.
const char* channelKind(uint32_t channelId);

// CRC-32 as zlib computes it; pass the previous result to continue.
uint32_t crc32(const uint8_t* data, size_t bytes, uint32_t crc = 0);

// Why a channel of this size and format cannot be a stream channel (a
// width or height of 0, a format not known, a byte count that is not
// width x height x the format's bytes, more than 64 MiB), or empty.
std::string channelProblem(uint32_t width, uint32_t height, uint32_t dataFormat, uint64_t bytes);

class Reader {
 public:
  enum class Next {
    kFrame,    // `frame` holds the next whole frame
    kEnd,      // every announced frame was read and nothing follows
    kCut,      // the file ends before the announced frames (or inside one)
    kDamaged,  // `why` says which frame and channel and what is wrong
  };
  // What next() does with a frame's pixels.
  enum class Pixels {
    kRead,   // kept in the channels' data, the checksum checked
    kCheck,  // read through a small buffer for the checksum, not kept
    kSkip,   // passed over unread: only the sizes are checked, not the checksum
  };

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Opens the file and checks its header; false with `why` (the file is
  // missing, a directory, empty, not a stream, of another version, or its
  // frame count, rate or mode is out of range).
  bool open(const char* path, std::string& why);
  const Header& header() const { return header_; }
  Next next(Frame& frame, std::string& why, Pixels pixels = Pixels::kRead);
  // Whole frames read so far.
  uint32_t framesRead() const { return read_; }
  // Where the next frame starts, counted from the file's first byte.
  uint64_t position() const { return size_ - left_; }
  // Goes back (or on) to a frame found before at `offset`, which is then
  // frame number `index`; false when the file cannot be positioned there.
  bool seek(uint64_t offset, uint32_t index);

 private:
  Next fail(std::string& why, const std::string& text);
  bool take(uint8_t* out, size_t bytes);
  // Passes over `bytes` bytes, adding them to *crc when it is given.
  bool pass(uint64_t bytes, uint32_t* crc);

  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;  // bytes of the file when it was opened
  uint64_t left_ = 0;  // bytes of the file not yet read
  Header header_;
  uint32_t read_ = 0;
  bool over_ = false;
};

// Writes to a file the caller opened (and closes): the header announces
// `announced` frames until header() is called again, so a recording cut
// short by a crash reads as its whole frames. The file is written
// unbuffered, a frame at a time, so what a failed write (a full disk, a
// file-size limit) leaves is the whole frames before it and part of one,
// which header() cuts off.
class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) {}
  // The first use of the file: it sets the file's buffering.
  bool begin(uint32_t frameMode, float frameRate, uint32_t announced);
  // A frame of 1 to 255 channels; false (and nothing more is written) once
  // a write failed.
  bool write(uint32_t frameNumber, uint64_t timestamp, const ChannelView* channels,
             size_t channelCount);
  // Rewrites the header in place to announce `frameCount` frames of this
  // mode; the writing goes on at the end. After a failed write the file is
  // first cut back to its last whole frame, and the header announces the
  // whole frames (written()): the recording keeps every frame it finished.
  // False when the file cannot be cut or its header written.
  bool header(uint32_t frameCount, uint32_t frameMode);
  // Flushes what was written to the file; false after a failed write that
  // header() did not cut off.
  bool flush();
  // Whole frames written.
  uint32_t written() const { return written_; }
  // False from a failed write until header() cut it off.
  bool ok() const { return ok_; }
  // Whether a write failed (and so the recording ended early).
  bool failed() const { return failed_; }
  // errno of the first failed write, 0 if none set one.
  int error() const { return error_; }

 private:
  void put(const void* data, size_t bytes);
  void fail(int error);
  bool cutBack();

  std::FILE* file_;
  uint32_t written_ = 0;
  uint64_t whole_ = 0;       // bytes of the header and the whole frames
  uint64_t frameBytes_ = 0;  // bytes of the frame being written
  bool ok_ = true;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace kyvstream
