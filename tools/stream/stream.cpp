/*
 * Looks through a recorded stream file, or copies a run of its frames into a new one, and turns
 * the outcome into printed text and an exit code. Each command opens a reader, pulls frames in
 * order until one is not delivered or the wanted range ends, and keeps the last reader result in a
 * scan record. That record later decides between the success text, the reason the file stopped
 * early, and silence where a message was already printed. Repair and cut share one copy routine
 * and differ in range and in whether a partial copy is acceptable.
 */
#include "stream.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kyvant_frame_modes.h"
#include "kyvant_stream_io.h"
#include "outputs/output_file.h"
#include "session/errors.h"
#include "wide_path.h"

namespace tool {

namespace {

using kyvstream::Reader;

const char* modeName(uint32_t mode) {
  const char* name = kyvFrameModeName(mode);
  return name != nullptr ? name : "?";
}

// What reading a file to its end found.
struct Scan {
  // Stays at kEnd when a copy fails before any frame is read, so runStreamCut adds no second
  // message to the one already printed.
  Reader::Next end = Reader::Next::kEnd;
  std::string why;  // for kDamaged
};

// Channels are compared by position, so the same channels in another order count as a different
// layout. Pixel data plays no part.
bool sameLayout(const kyvstream::Frame& a, const kyvstream::Frame& b) {
  if (a.channels.size() != b.channels.size()) return false;
  for (size_t c = 0; c < a.channels.size(); ++c) {
    const kyvstream::Channel &x = a.channels[c], &y = b.channels[c];
    if (x.channelId != y.channelId || x.width != y.width || x.height != y.height ||
        x.dataFormat != y.dataFormat) {
      return false;
    }
  }
  return true;
}

// The callers that drop the first four characters ("no: ") must rule out kEnd first: "yes" is
// shorter than that, and substr(4) on it would throw.
std::string endText(const Reader& reader, const Scan& scan) {
  const uint32_t whole = reader.framesRead(), announced = reader.header().frameCount;
  switch (scan.end) {
    case Reader::Next::kEnd:
      return "yes";
    case Reader::Next::kCut:
      return "no: truncated after " + std::to_string(whole) + " whole frames of the " +
             std::to_string(announced) + " it announces";
    default:
      return "no: " + scan.why;
  }
}

bool openInput(Reader& reader, const std::string& path) {
  std::string why;
  if (reader.open(path.c_str(), why)) return true;
  std::fprintf(stderr, "kyvant: stream file %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// Copies the whole frames among [from, to] of the reader to `out`, whose
// header then announces them; with `all`, `out` is made only when every
// one of them was whole. `kept` is the number copied.
bool copyFrames(Reader& reader, const std::string& input, const std::string& out, uint32_t from,
                uint32_t to, bool all, uint32_t* kept, Scan* scan) {
  std::error_code same;
  // Must come before the output is created. It compares the files themselves, so another spelling
  // of the path or a link is caught too; the error_code form returns false instead of throwing
  // when the output does not exist yet.
  if (std::filesystem::equivalent(widepath::fsPath(out), widepath::fsPath(input), same)) {
    std::fprintf(stderr, "kyvant: %s is the file read; give a new file name\n", out.c_str());
    return false;
  }
  OutputFile output;
  if (!output.create(out)) {
    std::fprintf(stderr, "kyvant: %s\n", output.error().c_str());
    return false;
  }
  const kyvstream::Header& header = reader.header();
  // With 10 announced frames, a cut of 2 to 5 gives last = 5 and a count of 4, while repair's
  // kMaxFrames is brought down to 9.
  const uint32_t last = to < header.frameCount ? to : header.frameCount - 1;
  kyvstream::Writer writer(output.stream());
  writer.begin(header.frameMode, header.frameRate, last - from + 1);
  kyvstream::Frame frame;
  std::vector<kyvstream::ChannelView> views;
  for (;;) {
    // Taken before the read, this is the number of the frame about to be read. Leaving the loop
    // here keeps scan->end at kFrame, which therefore means the range was reached without trouble.
    const uint32_t index = reader.framesRead();
    if (index > last) break;
    scan->end = reader.next(frame, scan->why);
    if (scan->end != Reader::Next::kFrame) break;
    // Skipped frames are still read, so damage ahead of `from` ends the copy as well.
    if (index < from) continue;
    views.clear();
    for (const kyvstream::Channel& c : frame.channels) {
      // The views point into `frame`, whose storage the next read reuses, so they are rebuilt and
      // written within the same pass.
      views.push_back({c.channelId, c.width, c.height, c.dataFormat, c.data.data(),
                       static_cast<uint32_t>(c.data.size())});
    }
    if (!writer.write(frame.frameNumber, frame.timestamp, views.data(), views.size())) break;
  }
  *kept = writer.written();
  if (writer.failed()) {
    // The copy is not what was asked for; the file read is still there.
    std::fprintf(stderr, "kyvant: cannot write %s: %s; nothing written\n", out.c_str(),
                 systemReason(writer.error()).c_str());
    return false;
  }
  // Returns without a message because runStreamCut explains it from the scan. For 2 to 5 with
  // frame 4 damaged, kept is 2 instead of 4.
  if (all && *kept != last - from + 1) return false;
  if (*kept == 0 && writer.ok()) {
    std::fprintf(stderr, "kyvant: %s holds no whole frame to keep%s%s\n", input.c_str(),
                 scan->why.empty() ? "" : ": ", scan->why.c_str());
    return false;
  }
  // The header from begin() announced the number hoped for; a repair may have kept fewer, so it is
  // written again with the real count before the commit.
  if (!writer.header(*kept, header.frameMode)) {
    std::fprintf(stderr, "kyvant: cannot write %s: %s\n", out.c_str(),
                 systemReason(writer.error()).c_str());
    return false;
  }
  // Last on purpose: every failure above returns before the commit.
  if (!output.commit()) {
    std::fprintf(stderr, "kyvant: %s\n", output.error().c_str());
    return false;
  }
  return true;
}

}  // namespace

int runStreamInfo(const std::string& path) {
  Reader reader;
  if (!openInput(reader, path)) return kExitFailed;
  const kyvstream::Header& header = reader.header();
  Scan scan;
  kyvstream::Frame first, frame;
  uint32_t changes = 0;
  // The first frame stays in `first` as the reference, and later ones overwrite `frame`.
  for (;;) {
    // Every checksum is checked, through a small buffer: what a file holds
    // and whether it is whole, in memory that does not grow with it.
    scan.end =
        reader.next(reader.framesRead() == 0 ? first : frame, scan.why, Reader::Pixels::kCheck);
    if (scan.end != Reader::Next::kFrame) break;
    // Counts frames that differ from the first, not switches between layouts: A B B A gives 2.
    if (reader.framesRead() > 1 && !sameLayout(first, frame)) ++changes;
  }
  const uint32_t whole = reader.framesRead();
  const double rate = static_cast<double>(header.frameRate);
  std::printf("file         %s\n", path.c_str());
  std::printf("version      %u (%s)\n", header.version,
              header.version >= 2 ? "a checksum per frame" : "no checksums");
  std::printf("frame mode   %u %s\n", header.frameMode, modeName(header.frameMode));
  std::printf("frame rate   %g frames/s\n", rate);
  std::printf("frames       %u whole of the %u announced\n", whole, header.frameCount);
  // Derived from the count and the rate, not from the stored timestamps: 90 whole frames at 30
  // frames/s give 3.000 s.
  std::printf("duration     %.3f s\n", static_cast<double>(whole) / rate);
  if (whole > 0) {
    std::printf("channels     %zu%s\n", first.channels.size(),
                changes == 0 ? "" : " in the first frame");
    for (size_t c = 0; c < first.channels.size(); ++c) {
      const kyvstream::Channel& ch = first.channels[c];
      std::printf("  %zu  %-18s id %-2u %-6s %5u x %-5u %u bytes\n", c,
                  kyvstream::channelKind(ch.channelId), ch.channelId,
                  kyvstream::formatName(ch.dataFormat), ch.width, ch.height, ch.bytes);
    }
    if (changes != 0) std::printf("  (%u later frames have other channels)\n", changes);
  }
  const std::string state = endText(reader, scan);
  std::printf("whole        %s\n", state.c_str());
  if (scan.end == Reader::Next::kEnd) return kExitOk;
  // Repair refuses a file without a whole frame, so it is suggested only when there is one.
  if (whole > 0) {
    std::printf("             (kyvant stream repair %s -o NEW keeps the %u whole frames)\n",
                path.c_str(), whole);
  }
  return kExitFailed;
}

int runStreamRepair(const std::string& path, const std::string& out) {
  Reader reader;
  if (!openInput(reader, path)) return kExitFailed;
  uint32_t kept = 0;
  Scan scan;
  if (!copyFrames(reader, path, out, 0, kyvstream::kMaxFrames, false, &kept, &scan))
    return kExitFailed;
  std::printf("kept %u whole frames of the %u announced in %s", kept, reader.header().frameCount,
              out.c_str());
  // kFrame is the usual result for a whole file, since the copy stops after the last announced
  // frame without asking for another.
  if (scan.end == Reader::Next::kFrame || scan.end == Reader::Next::kEnd) {
    std::printf(" (the file was whole)\n");
  } else {
    std::printf("; %s\n", endText(reader, scan).substr(4).c_str());
  }
  return kExitOk;
}

int runStreamCut(const std::string& path, long long from, long long to, const std::string& out) {
  Reader reader;
  if (!openInput(reader, path)) return kExitFailed;
  const uint32_t announced = reader.header().frameCount;
  // Checked as long long, before the casts to 32 bits below, where 4294967296 would turn into 0.
  if (from < 0 || to < from || to >= static_cast<long long>(announced)) {
    std::fprintf(stderr,
                 "kyvant: --from %lld --to %lld: the file announces frames 0 to %u; give "
                 "0 <= FROM <= TO <= %u\n",
                 from, to, announced - 1, announced - 1);
    return kExitUsage;
  }
  uint32_t kept = 0;
  Scan scan;
  if (copyFrames(reader, path, out, static_cast<uint32_t>(from), static_cast<uint32_t>(to), true,
                 &kept, &scan)) {
    std::printf("wrote frames %lld to %lld (%u frames) to %s\n", from, to, kept, out.c_str());
    return kExitOk;
  }
  // Only a file that ended early is explained here; for the other failures copyFrames has already
  // printed the reason.
  if (scan.end != Reader::Next::kFrame && scan.end != Reader::Next::kEnd) {
    std::fprintf(stderr,
                 "kyvant: %s holds frames 0 to %lld whole, not up to %lld (%s); nothing written\n",
                 path.c_str(), static_cast<long long>(reader.framesRead()) - 1, to,
                 endText(reader, scan).substr(4).c_str());
  }
  return kExitFailed;
}

}  // namespace tool
