// A whole FGGrab through the loaded module and the host stand-in, against
// the bare copies and conversion of the same three channels: what the grab
// adds around the pixel work (fetch, image creation, bookkeeping, release).
#include <cstdio>
#include <string>
#include <vector>

#include "acq_host.h"
#include "acquisition/channel.h"
#include "bench_support.h"
#include "halcon_control.h"
#include "kyvant_control.h"

namespace bench {

namespace {

constexpr size_t kPixels = kVgaPixels;

// The frame every grab row scripts.
struct FrameBytes : VgaFrame {
  FrameBytes() : VgaFrame(11) {}
};

// The grab's state between the untimed steps around it.
struct Grabbing {
  FrameBytes bytes;
  std::vector<HostImage> images = std::vector<HostImage>(765);
  int32_t delivered = 0;
};

Member grabMember(const std::string& name, acq::Module* module, acq::Instance* instance,
                  Grabbing& grabbing) {
  return {name,
          {},
          [module, instance, &grabbing] {
            const Herror result = module->record->grab(module->proc, instance->record,
                                                       grabbing.images.data(), &grabbing.delivered);
            return result == H_MSG_OK && grabbing.delivered == 5;
          },
          // Scripting the frame copies its bytes into the library: not the
          // grab's work.
          [&grabbing] {
            const KyvScriptChannel script[3] = {
                vgaScript(KYV_FORMAT_U16, grabbing.bytes.distance),
                vgaScript(KYV_FORMAT_U16, grabbing.bytes.amplitude),
                vgaScript(KYV_FORMAT_RGB888, grabbing.bytes.colour)};
            hsSetCPUCache(16);
            kyvPushFrame(nullptr, script, 3);
          },
          // Released as the host releases images it is done with: the
          // buffers go back to its pool and serve the next grab.
          [&grabbing] {
            for (int32_t i = 0; i < grabbing.delivered; ++i) {
              hsFreeImage(&grabbing.images[static_cast<size_t>(i)]);
            }
            grabbing.delivered = 0;
          }};
}

struct BareBuffers {
  FrameBytes bytes;
  Buffer distanceImage = Buffer(2 * kPixels);
  Buffer amplitudeImage = Buffer(2 * kPixels);
  Buffer first = Buffer(kPixels);
  Buffer second = Buffer(kPixels);
  Buffer third = Buffer(kPixels);
};

Member bareMember(const std::string& name, const BareBuffers& bare) {
  return {name,
          {},
          [&bare] {
            const KYVChannel distance = vgaChannel(KYV_FORMAT_U16, bare.bytes.distance);
            const KYVChannel amplitude = vgaChannel(KYV_FORMAT_U16, bare.bytes.amplitude);
            hacq::copyChannelPixels(distance, bare.distanceImage.data(), bare.distanceImage.size());
            hacq::copyChannelPixels(amplitude, bare.amplitudeImage.data(),
                                    bare.amplitudeImage.size());
            convertAsAChannel(hacq::ColourFormat::kRgb888, bare.bytes.colour.data(), kPixels,
                              bare.first.data(), bare.second.data(), bare.third.data());
            return true;
          },
          [] { hsSetCPUCache(16); }};
}

}  // namespace

void registerGrabBenchmarks() {
  std::string error;
  static acq::Module* module = loadedModule(&error);
  if (module == nullptr) {
    rowFailed("grab benchmark left out: " + error);
    return;
  }
  static acq::Instance* instance = nullptr;
  const Herror opened =
      acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &instance);
  if (opened != H_MSG_OK) {
    rowFailed("grab benchmark left out: open returned " + std::to_string(opened));
    return;
  }
  const std::string whole = "FGGrab/640x480/cache";
  const std::string bare = "bare_conversions/640x480/cache";
  const std::string bareAgain = "bare_conversions_control/640x480/cache";
  const std::string control = "bare conversions 640x480 cache";
  addControl(control, bare, bareAgain);
  addRatio("whole grab / bare copies and conversion", "FGGrab 640x480 (0x12, 0x12, 0x43) cache",
           whole, {bare}, 1.25, control);
  addGroup("grab/640x480/cache", Residency::kCache, [whole, bare, bareAgain] {
    Group group;
    group.members.push_back(grabMember(whole, module, instance, group.make<Grabbing>()));
    group.members.push_back(bareMember(bare, group.make<BareBuffers>()));
    group.members.push_back(bareMember(bareAgain, group.make<BareBuffers>()));
    return group;
  });
}

}  // namespace bench
