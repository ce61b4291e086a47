// The conversions as a grab runs them, against memcpy of the bytes they
// write: the colour entries in both pass orders (through the host's cache
// figure), the colour kernels of each narrower instruction set, and the copy
// of the single-image formats. Each size and residency is one group, so
// every kernel and its memcpy are timed in the same rounds.
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "grab/channel.h"
#include "halcon_control.h"
#include "pixels/dispatch.h"
#include "pixels/kernels.h"
#include "pixels/pass_order.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

using hacq::ColourFormat;
using hacq::Isa;

std::string nameOf(const std::string& what, const FrameSize& size, Residency residency) {
  return what + "/" + size.name + "/" + residencyName(residency);
}

size_t pixelsOf(const FrameSize& size) {
  return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

// Long enough for a few dozen rounds of the largest frames, whose calls
// and evictions take milliseconds.
double minSecondsFor(const FrameSize& size) {
  const size_t pixels = pixelsOf(size);
  return pixels >= 4096 * 3072 ? 8.0 : pixels >= 1280 * 960 ? 2.0 : 1.0;
}

// A source and a target of the same size, as memcpy and a copy see them.
struct CopyBuffers {
  explicit CopyBuffers(size_t bytes) : source(bytes), target(bytes) { source.fillRandom(bytes); }
  std::vector<Span> spans() const {
    return {{source.data(), source.size()}, {target.data(), target.size()}};
  }
  Buffer source;
  Buffer target;
};

Member memcpyMember(const std::string& name, const CopyBuffers& buffers) {
  return {name, buffers.spans(), [&buffers] {
            std::memcpy(buffers.target.data(), buffers.source.data(), buffers.source.size());
            return true;
          }};
}

// The three planes of a colour channel, as three host image buffers.
struct ColourBuffers {
  ColourBuffers(ColourFormat format, size_t count)
      : pixels(count),
        source(count * hacq::sourceBytesPerPixel(format)),
        first(count),
        second(count),
        third(count) {
    source.fillRandom(2);
  }
  std::vector<Span> spans() const {
    return {{source.data(), source.size()},
            {first.data(), pixels},
            {second.data(), pixels},
            {third.data(), pixels}};
  }
  size_t pixels;
  Buffer source;
  Buffer first;
  Buffer second;
  Buffer third;
};

// The conversion as a channel runs it, which asks the host's cache figure
// for the pass order.
Member entryMember(const std::string& name, ColourFormat format, const ColourBuffers& buffers,
                   int64_t cacheFigure) {
  return {name, buffers.spans(),
          [format, &buffers] {
            convertAsAChannel(format, buffers.source.data(), buffers.pixels, buffers.first.data(),
                              buffers.second.data(), buffers.third.data());
            return true;
          },
          [cacheFigure] { hsSetCPUCache(cacheFigure); }};
}

// The second plane alone over the whole frame, with the selected kernels
// and the plan's stores: a pass of the three-pass order costs about this
// per plane, since each pass loads every source byte again.
Member planePassMember(const std::string& name, ColourFormat format, const ColourBuffers& buffers) {
  const hacq::KernelSet& kernels = hacq::selectedKernels();
  const hacq::FormatKernels& set =
      format == ColourFormat::kRgb565 ? *kernels.rgb565 : *kernels.rgb888;
  const bool stream = hacq::storesFor(buffers.pixels) == hacq::Stores::kStreaming;
  const hacq::Kernel pass = set.plane[1][stream ? 1 : 0];
  return {name, buffers.spans(), [pass, stream, &buffers] {
            // The planes start on a page, so streamed stores need no head.
            pass(buffers.source.data(), buffers.pixels, buffers.second.data(),
                 buffers.second.data(), buffers.second.data());
#if defined(__x86_64__)
            if (stream) _mm_sfence();
#endif
            return true;
          }};
}

// One instruction set's kernels, forced, in one pass, with the entry's
// choice of stores.
Member kernelMember(const std::string& name, const hacq::KernelSet& kernels, ColourFormat format,
                    const ColourBuffers& buffers) {
  const hacq::ConversionPlan plan{hacq::PassOrder::kOnePass, hacq::storesFor(buffers.pixels)};
  return {name, buffers.spans(), [&kernels, format, plan, &buffers] {
            hacq::convertColour(kernels, format, plan, buffers.source.data(), buffers.pixels,
                                buffers.first.data(), buffers.second.data(), buffers.third.data());
            return true;
          }};
}

// The copy into an image, on the same buffers as its memcpy.
Member copyMember(const std::string& name, uint32_t dataFormat, const CopyBuffers& buffers) {
  return {name, buffers.spans(), [dataFormat, &buffers] {
            KYVChannel channel{};
            channel.dataFormat = dataFormat;
            channel.data = buffers.source.data();
            channel.dataLength = static_cast<int32_t>(buffers.source.size());
            hacq::copyChannelPixels(channel, buffers.target.data(), buffers.target.size());
            return true;
          }};
}

struct ColourEntry {
  const char* name;
  ColourFormat format;
};
constexpr ColourEntry kColourEntries[] = {{"unpack565", ColourFormat::kRgb565},
                                          {"split888", ColourFormat::kRgb888}};

struct CopyFormat {
  const char* name;
  uint32_t dataFormat;
  size_t bytesPerPixel;
};
constexpr CopyFormat kCopyFormats[] = {{"copy_0x12", KYV_FORMAT_U16, 2},
                                       {"copy_0x34", KYV_FORMAT_F32, 4}};

constexpr Isa kNarrowerIsas[] = {Isa::kAvx2, Isa::kSsse3, Isa::kSse2};

// Limits against memcpy: frames that fit the cache, and the largest frame
// from memory, where streamed stores save reading the outputs in. SSE2 and
// SSSE3 are shown without one.
double colourLimit(Isa isa, const FrameSize& size, Residency residency) {
  const bool largest = size.width == 4096;
  double cached = 0;
  double largeFromMemory = 0;
  if (isa == Isa::kAvx512) {
    cached = 1.3;
    largeFromMemory = 0.8;
  } else if (isa == Isa::kAvx2) {
    cached = 2.0;
    largeFromMemory = 1.0;
  }
  if (residency == Residency::kCache) return largest ? 0 : cached;
  return largest ? largeFromMemory : 0;
}

void registerColourGroup(const FrameSize& size, Residency residency) {
  const Isa selected = hacq::selectedKernels().isa;
  const size_t pixels = pixelsOf(size);
  const std::string where = std::string(size.name) + " " + residencyName(residency);
  const std::string memcpy3 = nameOf("memcpy_3N", size, residency);
  const std::string memcpy3Again = nameOf("memcpy_3N_control", size, residency);
  addControl("memcpy_3N " + where, memcpy3, memcpy3Again);
  const std::string control = "memcpy_3N " + where;

  for (const ColourEntry& entry : kColourEntries) {
    const std::string one = nameOf(std::string(entry.name) + "_1pass", size, residency);
    const std::string three = nameOf(std::string(entry.name) + "_3pass", size, residency);
    addRatio("colour entries / memcpy of 3N bytes", std::string(entry.name) + " 1-pass " + where,
             one, {memcpy3}, colourLimit(selected, size, residency), control);
    addRatio("colour entries / memcpy of 3N bytes", std::string(entry.name) + " 3-pass " + where,
             three, {memcpy3}, 0, control);
    addRatio("three passes / one pass", std::string(entry.name) + " " + where, three, {one}, 1.5,
             control);
    addRatio("a single plane pass / one pass", std::string(entry.name) + " " + where,
             nameOf(std::string(entry.name) + "_plane", size, residency), {one}, 0, control);
    for (Isa isa : kNarrowerIsas) {
      if (isa >= selected || hacq::kernelSet(isa) == nullptr) continue;
      const std::string label = std::string(hacq::isaName(isa)) + " " + entry.name;
      addRatio("narrower kernels (1-pass) / memcpy of 3N bytes", label + " " + where,
               nameOf(label, size, residency), {memcpy3}, colourLimit(isa, size, residency),
               control);
    }
  }

  addGroup(
      nameOf("colour", size, residency), residency,
      [=] {
        Group group;
        const auto& copyA = group.make<CopyBuffers>(3 * pixels);
        const auto& copyB = group.make<CopyBuffers>(3 * pixels);
        group.members.push_back(memcpyMember(memcpy3, copyA));
        group.members.push_back(memcpyMember(memcpy3Again, copyB));
        for (const ColourEntry& entry : kColourEntries) {
          const auto& buffers = group.make<ColourBuffers>(entry.format, pixels);
          group.members.push_back(
              entryMember(nameOf(std::string(entry.name) + "_1pass", size, residency), entry.format,
                          buffers, 16));
          group.members.push_back(
              entryMember(nameOf(std::string(entry.name) + "_3pass", size, residency), entry.format,
                          buffers, 8));
          group.members.push_back(planePassMember(
              nameOf(std::string(entry.name) + "_plane", size, residency), entry.format, buffers));
          for (Isa isa : kNarrowerIsas) {
            const hacq::KernelSet* kernels = hacq::kernelSet(isa);
            if (isa >= selected || kernels == nullptr) continue;
            const std::string label = std::string(hacq::isaName(isa)) + " " + entry.name;
            group.members.push_back(
                kernelMember(nameOf(label, size, residency), *kernels, entry.format, buffers));
          }
        }
        return group;
      },
      minSecondsFor(size));
}

void registerCopyGroup(const FrameSize& size, Residency residency) {
  const size_t pixels = pixelsOf(size);
  const std::string where = std::string(size.name) + " " + residencyName(residency);
  const std::string memcpy4Again = nameOf("memcpy_4N_control", size, residency);
  const std::string control = "memcpy_4N " + where;
  addControl(control, nameOf("memcpy_4N", size, residency), memcpy4Again);
  for (const CopyFormat& copy : kCopyFormats) {
    const std::string base =
        nameOf("memcpy_" + std::to_string(copy.bytesPerPixel) + "N", size, residency);
    addRatio("single-image copies / memcpy", std::string(copy.name) + " " + where,
             nameOf(copy.name, size, residency), {base}, 1.05, control);
  }
  addGroup(
      nameOf("copy", size, residency), residency,
      [=] {
        Group group;
        for (const CopyFormat& copy : kCopyFormats) {
          const auto& buffers = group.make<CopyBuffers>(pixels * copy.bytesPerPixel);
          group.members.push_back(memcpyMember(
              nameOf("memcpy_" + std::to_string(copy.bytesPerPixel) + "N", size, residency),
              buffers));
          group.members.push_back(
              copyMember(nameOf(copy.name, size, residency), copy.dataFormat, buffers));
        }
        const auto& again = group.make<CopyBuffers>(pixels * 4);
        group.members.push_back(memcpyMember(memcpy4Again, again));
        return group;
      },
      minSecondsFor(size));
}

}  // namespace

void registerConversionBenchmarks() {
  for (const FrameSize& size : kFrameSizes) {
    for (Residency residency : kResidencies) {
      registerColourGroup(size, residency);
      registerCopyGroup(size, residency);
    }
  }
}

}  // namespace bench
