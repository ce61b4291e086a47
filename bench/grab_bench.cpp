// A whole FGGrab through the loaded module and the host stand-in, against
// the bare copies and conversion of the same three channels: what the grab
// adds around the pixel work (fetch, image creation, bookkeeping, release).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "acq_host.h"
#include "acquisition/channel.h"
#include "acquisition/convert.h"
#include "bench_support.h"
#include "halcon_control.h"
#include "kyvant_control.h"

namespace bench {

namespace {

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 480;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Distance and amplitude as 16-bit channels, colour as 3-byte pixels.
struct FrameBytes {
  FrameBytes() : distance(2 * kPixels), amplitude(2 * kPixels), colour(3 * kPixels) {
    distance.fillRandom(11);
    amplitude.fillRandom(12);
    colour.fillRandom(13);
  }
  Buffer distance;
  Buffer amplitude;
  Buffer colour;
};

KYVChannel channelOf(uint32_t format, const Buffer& bytes) {
  KYVChannel channel{};
  channel.width = kWidth;
  channel.height = kHeight;
  channel.dataFormat = format;
  channel.data = bytes.data();
  channel.dataLength = static_cast<int32_t>(bytes.size());
  return channel;
}

void grabWholeFrames(benchmark::State& state, acq::Module* module, acq::Instance* instance) {
  FrameBytes bytes;
  const KyvScriptChannel script[3] = {
      {KYV_FORMAT_U16, kWidth, kHeight, bytes.distance.data(),
       static_cast<uint32_t>(bytes.distance.size()), static_cast<int32_t>(bytes.distance.size())},
      {KYV_FORMAT_U16, kWidth, kHeight, bytes.amplitude.data(),
       static_cast<uint32_t>(bytes.amplitude.size()), static_cast<int32_t>(bytes.amplitude.size())},
      {KYV_FORMAT_RGB888, kWidth, kHeight, bytes.colour.data(),
       static_cast<uint32_t>(bytes.colour.size()), static_cast<int32_t>(bytes.colour.size())},
  };
  hsSetCPUCache(16);
  std::vector<HostImage> images(765);
  for (auto _ : state) {
    // Scripting the frame copies its bytes into the library: not the grab's.
    kyvPushFrame(nullptr, script, 3);
    int32_t num = 0;
    const auto start = std::chrono::steady_clock::now();
    const Herror result = module->record->grab(module->proc, instance->record, images.data(), &num);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (result != H_MSG_OK || num != 5) {
      state.SkipWithError("the grab did not deliver five images");
      break;
    }
    // Released as the host releases images it is done with: the buffers go
    // back to its pool and serve the next grab.
    for (int32_t i = 0; i < num; ++i) hsFreeImage(&images[static_cast<size_t>(i)]);
  }
}

void convertBareChannels(benchmark::State& state) {
  FrameBytes bytes;
  Buffer distanceImage(2 * kPixels);
  Buffer amplitudeImage(2 * kPixels);
  Buffer first(kPixels);
  Buffer second(kPixels);
  Buffer third(kPixels);
  const KYVChannel distance = channelOf(KYV_FORMAT_U16, bytes.distance);
  const KYVChannel amplitude = channelOf(KYV_FORMAT_U16, bytes.amplitude);
  hsSetCPUCache(16);
  timeCalls(state, Residency::kCache, {}, [&] {
    hacq::copyChannelPixels(distance, distanceImage.data(), distanceImage.size());
    hacq::copyChannelPixels(amplitude, amplitudeImage.data(), amplitudeImage.size());
    hacq::split888(bytes.colour.data(), static_cast<int64_t>(kPixels), first.data(), second.data(),
                   third.data());
  });
}

}  // namespace

void registerGrabBenchmarks() {
  std::string error;
  static acq::Module* module = acq::loadModule("hAcqKyvant", &error);
  if (module == nullptr) {
    std::fprintf(stderr, "grab benchmark left out: %s\n", error.c_str());
    return;
  }
  static acq::Instance* instance = nullptr;
  const Herror opened =
      acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &instance);
  if (opened != H_MSG_OK) {
    std::fprintf(stderr, "grab benchmark left out: open returned %d\n", opened);
    return;
  }
  const std::string whole = "FGGrab/640x480/distance+amplitude+colour";
  const std::string bare = "bare_conversions/640x480/distance+amplitude+colour";
  add(whole, [](benchmark::State& state) { grabWholeFrames(state, module, instance); });
  add(bare, convertBareChannels);
  addRatio("whole grab / bare copies and conversion", "FGGrab 640x480 (0x12, 0x12, 0x43) cache",
           whole, {bare}, 1.25);
}

}  // namespace bench
