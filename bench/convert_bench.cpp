// The conversions as a grab runs them, against memcpy of the bytes they
// write: the colour entries in both pass orders (through the host's cache
// figure), the colour kernels of each narrower instruction set, and the copy
// of the single-image formats.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/channel.h"
#include "acquisition/convert.h"
#include "acquisition/kernels.h"
#include "bench_support.h"
#include "halcon_control.h"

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

void addMemcpy(const std::string& name, size_t bytes, Residency residency) {
  add(name, [bytes, residency](benchmark::State& state) {
    Buffer source(bytes);
    Buffer target(bytes);
    source.fillRandom(1);
    timeCalls(state, residency, {{source.data(), bytes}, {target.data(), bytes}},
              [&] { std::memcpy(target.data(), source.data(), bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  });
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

// The module's entry, which asks the host's cache figure for the pass order.
void addEntry(const std::string& name, ColourFormat format, size_t pixels, int64_t cacheFigure,
              Residency residency) {
  add(name, [=](benchmark::State& state) {
    ColourBuffers buffers(format, pixels);
    hsSetCPUCache(cacheFigure);
    const auto entry = format == ColourFormat::kRgb565 ? hacq::unpack565 : hacq::split888;
    const auto count = static_cast<int64_t>(pixels);
    timeCalls(state, residency, buffers.spans(), [&] {
      entry(buffers.source.data(), count, buffers.first.data(), buffers.second.data(),
            buffers.third.data());
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * pixels));
  });
}

// A narrower instruction set's kernels, in one pass, with the entry's
// choice of stores.
void addKernels(const std::string& name, Isa isa, ColourFormat format, size_t pixels,
                Residency residency) {
  const hacq::KernelSet* kernels = hacq::kernelSet(isa);
  if (kernels == nullptr) return;
  add(name, [=](benchmark::State& state) {
    ColourBuffers buffers(format, pixels);
    const hacq::Stores stores = 3 * pixels >= hacq::kStreamingThresholdBytes
                                    ? hacq::Stores::kStreaming
                                    : hacq::Stores::kRegular;
    timeCalls(state, residency, buffers.spans(), [&] {
      hacq::convertColour(*kernels, format, hacq::PassOrder::kOnePass, stores,
                          buffers.source.data(), pixels, buffers.first.data(),
                          buffers.second.data(), buffers.third.data());
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * pixels));
  });
}

void addCopy(const std::string& name, uint32_t dataFormat, size_t bytes, Residency residency) {
  add(name, [=](benchmark::State& state) {
    Buffer source(bytes);
    Buffer image(bytes);
    source.fillRandom(3);
    KYVChannel channel{};
    channel.dataFormat = dataFormat;
    channel.data = source.data();
    channel.dataLength = static_cast<int32_t>(bytes);
    timeCalls(state, residency, {{source.data(), bytes}, {image.data(), bytes}},
              [&] { hacq::copyChannelPixels(channel, image.data(), bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  });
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

// Limits against memcpy: frames that fit the cache, and the largest frame
// from memory, where streamed stores save reading the outputs in.
struct Limits {
  double cached;
  double largeFromMemory;
};
Limits limitsFor(Isa isa) {
  return isa == Isa::kAvx512 ? Limits{1.3, 0.8} : Limits{2.0, 1.0};
}

double colourLimit(Isa isa, const FrameSize& size, Residency residency) {
  const bool largest = size.width == 4096;
  if (residency == Residency::kCache) return largest ? 0 : limitsFor(isa).cached;
  return largest ? limitsFor(isa).largeFromMemory : 0;
}

}  // namespace

void registerConversionBenchmarks() {
  const Isa selected = hacq::selectedKernels().isa;
  for (const FrameSize& size : kFrameSizes) {
    const size_t pixels = pixelsOf(size);
    for (Residency residency : kResidencies) {
      const std::string where = std::string(size.name) + " " + residencyName(residency);
      const std::string memcpy3 = nameOf("memcpy_3N", size, residency);
      addMemcpy(memcpy3, 3 * pixels, residency);
      for (const ColourEntry& entry : kColourEntries) {
        const std::string one = nameOf(std::string(entry.name) + "_1pass", size, residency);
        const std::string three = nameOf(std::string(entry.name) + "_3pass", size, residency);
        addEntry(one, entry.format, pixels, 16, residency);
        addEntry(three, entry.format, pixels, 8, residency);
        const double limit = colourLimit(selected, size, residency);
        addRatio("colour entries / memcpy of 3N bytes",
                 std::string(entry.name) + " 1-pass " + where, one, {memcpy3}, limit);
        addRatio("colour entries / memcpy of 3N bytes",
                 std::string(entry.name) + " 3-pass " + where, three, {memcpy3}, 0);
        addRatio("three passes / one pass", std::string(entry.name) + " " + where, three, {one},
                 1.5);
        for (Isa isa : {Isa::kAvx2, Isa::kSse2}) {
          if (isa >= selected) continue;
          const std::string label = std::string(hacq::isaName(isa)) + " " + entry.name;
          const std::string name = nameOf(label, size, residency);
          addKernels(name, isa, entry.format, pixels, residency);
          addRatio("narrower kernels (1-pass) / memcpy of 3N bytes", label + " " + where, name,
                   {memcpy3}, isa == Isa::kAvx2 ? colourLimit(isa, size, residency) : 0);
        }
      }
      for (const CopyFormat& copy : kCopyFormats) {
        const size_t bytes = pixels * copy.bytesPerPixel;
        const std::string base =
            nameOf("memcpy_" + std::to_string(copy.bytesPerPixel) + "N", size, residency);
        const std::string name = nameOf(copy.name, size, residency);
        addMemcpy(base, bytes, residency);
        addCopy(name, copy.dataFormat, bytes, residency);
        addRatio("single-image copies / memcpy", std::string(copy.name) + " " + where, name, {base},
                 1.05);
      }
    }
  }
}

}  // namespace bench
