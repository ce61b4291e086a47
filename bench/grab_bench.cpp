// A whole FGGrab through the loaded module and the host stand-in, against
// the bare copies and conversion of the same three channels: what the grab
// adds around the pixel work (fetch, image creation, bookkeeping, release).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acq_host.h"
#include "bench_support.h"
#include "grab/channel.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "pixels/dispatch.h"
#include "pixels/pass_order.h"

namespace bench {

namespace {

// At 640 by 480 this is 307,200 pixels. The 16-bit channels take two bytes for each and the colour
// channel three, so one scripted frame holds 7 * 307,200 = 2,150,400 source bytes.
constexpr size_t kPixels = kVgaPixels;

// The frame every grab row scripts.
struct FrameBytes : VgaFrame {
  // Seeds 11, 12 and 13 fill distance, amplitude and colour. The bare rows build their frame from
  // the same type, so both sides of the ratio work on identical pixels.
  FrameBytes() : VgaFrame(11) {}
};

// The grab's state between the untimed steps around it.
struct Grabbing {
  FrameBytes bytes;
  // Allocated once with the group, so the timed call only hands over a ready array.
  std::vector<HostImage> images = std::vector<HostImage>(765);
  // Written by the grab, checked by the call and used by the finish step to know how many images
  // to free.
  int32_t delivered = 0;
};

// The three lambdas hold a reference to `grabbing`, so it must outlive the member; the group's
// `make` sees to that. The span list is empty because the row runs in a kCache group, where
// nothing is evicted.
Member grabMember(const std::string& name, acq::Module* module, acq::Instance* instance,
                  Grabbing& grabbing) {
  return {name,
          {},
          [module, instance, &grabbing] {
            const Herror result = module->record->grab(module->proc, instance->record,
                                                       grabbing.images.data(), &grabbing.delivered);
            // The two 16-bit channels give one image each and the colour channel gives three
            // planes, hence five. Any other count fails the row, so a grab that skipped work is
            // not timed as a fast one.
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
            // Runs after a failed call too, and then frees just the images that were counted as
            // delivered.
            for (int32_t i = 0; i < grabbing.delivered; ++i) {
              hsFreeImage(&grabbing.images[static_cast<size_t>(i)]);
            }
            // Without this reset, a later grab that failed before writing its count would make the
            // next finish step free the same images twice.
            grabbing.delivered = 0;
          }};
}

// Sources and targets for the grab's pixel work: two 16-bit images of 614,400 bytes each and three
// planes of 307,200 each. The group makes two of these, so the control row repeats the work on
// separate memory.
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
            // The channel descriptions are built inside the timed call, so their small cost counts
            // towards the bare time.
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

// The small frame of the colour rows, one colour channel a frame: where a
// grab's time goes when the pixels are few. Beside the whole grab, the
// conversion as the channel runs it, the same conversion with its plan
// given (no host figure), once more with streaming stores, the set-up of a conversion
// alone (a channel of no pixels), and memcpy of the three planes' bytes.
constexpr uint16_t kSmallWidth = 224;
constexpr uint16_t kSmallHeight = 172;
// 224 * 172 = 38,528 pixels, so the three planes together take 115,584 bytes.
constexpr size_t kSmallPixels = size_t{kSmallWidth} * kSmallHeight;

struct SmallColour {
  // `offLine` takes its size from `source`, and members are initialised in declaration order, so
  // `source` must stay declared before it. The 64 extra bytes leave room for the shift: reading
  // starts at byte 16 and ends 48 bytes before the end of the buffer.
  explicit SmallColour(hacq::ColourFormat colourFormat)
      : format(colourFormat),
        source(kSmallPixels * hacq::sourceBytesPerPixel(colourFormat)),
        first(kSmallPixels),
        second(kSmallPixels),
        third(kSmallPixels),
        offLine(source.size() + 64) {
    source.fillRandom(5);
    offLine.fillRandom(5);
  }
  std::vector<Span> spans() const {
    return {{source.data(), source.size()},
            {first.data(), kSmallPixels},
            {second.data(), kSmallPixels},
            {third.data(), kSmallPixels}};
  }
  hacq::ColourFormat format;
  Buffer source;
  Buffer first;
  Buffer second;
  Buffer third;
  // The same source 16 bytes past a cache line, where a general-purpose
  // allocator puts the device library's frame buffers.
  Buffer offLine;
  std::vector<HostImage> images = std::vector<HostImage>(765);
  int32_t delivered = 0;
};

// Keeps the scripted channel in step with the format that the conversion rows use on the same
// buffers. A format other than kRgb565 is scripted as 8-8-8.
uint32_t dataFormatOf(hacq::ColourFormat format) {
  return format == hacq::ColourFormat::kRgb565 ? KYV_FORMAT_RGB565 : KYV_FORMAT_RGB888;
}

Member smallGrabMember(const std::string& name, acq::Module* module, acq::Instance* instance,
                       SmallColour& colour) {
  return {name,
          {},
          [module, instance, &colour] {
            const Herror result = module->record->grab(module->proc, instance->record,
                                                       colour.images.data(), &colour.delivered);
            // One colour channel alone, so exactly its three planes are expected.
            return result == H_MSG_OK && colour.delivered == 3;
          },
          [&colour] {
            // Filled by position, so the order of the values must follow the fields of
            // KyvScriptChannel. `vgaScript` does not serve here because it describes a VGA
            // channel.
            const KyvScriptChannel script = {dataFormatOf(colour.format),
                                             kSmallWidth,
                                             kSmallHeight,
                                             colour.source.data(),
                                             static_cast<uint32_t>(colour.source.size()),
                                             static_cast<int32_t>(colour.source.size())};
            // Needed before each grab: the three-pass members of this group set 8, and the order
            // within a round is random.
            hsSetCPUCache(16);
            kyvPushFrame(nullptr, &script, 1);
          },
          [&colour] {
            for (int32_t i = 0; i < colour.delivered; ++i) {
              hsFreeImage(&colour.images[static_cast<size_t>(i)]);
            }
            colour.delivered = 0;
          }};
}

// One function serves five kinds of row. `pixels` of 0 leaves only the set-up, `offLine` shifts
// the source, and a `cacheFigure` of 8 in place of 16 asks for three passes. The figure is set in
// the untimed step, but the conversion's reading of it is timed.
Member smallConversionMember(const std::string& name, const SmallColour& colour, size_t pixels,
                             bool offLine = false, int64_t cacheFigure = 16) {
  // Chosen once when the member is built, so the timed call has no branch for it. Buffers start on
  // a page, so adding 16 puts the source exactly 16 bytes past a cache line.
  const uint8_t* source = offLine ? colour.offLine.data() + 16 : colour.source.data();
  return {name, colour.spans(),
          [&colour, source, pixels] {
            convertAsAChannel(colour.format, source, pixels, colour.first.data(),
                              colour.second.data(), colour.third.data());
            return true;
          },
          [cacheFigure] { hsSetCPUCache(cacheFigure); }};
}

// The plan is fixed here and the host's cache figure plays no part, so the member needs no prepare
// step. Set against the conversion row, it shows what choosing the plan costs.
Member smallKernelMember(const std::string& name, const SmallColour& colour, hacq::Stores stores) {
  const hacq::ConversionPlan plan{hacq::PassOrder::kOnePass, stores};
  return {name, colour.spans(), [plan, &colour] {
            hacq::convertColour(hacq::selectedKernels(), colour.format, plan, colour.source.data(),
                                kSmallPixels, colour.first.data(), colour.second.data(),
                                colour.third.data());
            return true;
          }};
}

// Sized by the bytes a conversion writes, not those it reads: 115,584 for both formats, although a
// 5-6-5 source has only 77,056.
struct SmallCopy {
  Buffer source = Buffer(3 * kSmallPixels);
  Buffer target = Buffer(3 * kSmallPixels);
};

Member smallMemcpyMember(const std::string& name, const SmallCopy& copy) {
  return {name,
          {{copy.source.data(), copy.source.size()}, {copy.target.data(), copy.target.size()}},
          [&copy] {
            std::memcpy(copy.target.data(), copy.source.data(), copy.source.size());
            return true;
          }};
}

// Ratios and members are joined only by their name strings, so a name changed in an `addRatio`
// call must change in the group below as well.
void registerSmallGrabs(acq::Module* module, acq::Instance* instance) {
  const std::string memcpy3 = "memcpy_3N/224x172/grab";
  const std::string memcpy3Again = "memcpy_3N_control/224x172/grab";
  const std::string control = "memcpy_3N 224x172 beside the grabs";
  const std::string table = "one colour channel of 224x172, cache / memcpy of 3N bytes";
  addControl(control, memcpy3, memcpy3Again);
  struct Entry {
    const char* name;
    hacq::ColourFormat format;
  };
  // Static because the group's build function reads it when the benchmark runs, long after this
  // function has returned.
  static const Entry kEntries[] = {{"0x42 (5-6-5)", hacq::ColourFormat::kRgb565},
                                   {"0x43 (8-8-8)", hacq::ColourFormat::kRgb888}};
  for (const Entry& entry : kEntries) {
    const std::string tag = std::string("/") + entry.name;
    // Only the whole grab carries a limit, 1.5 times the memcpy; the other rows of this table pass
    // 0, so no limit is printed for them.
    addRatio(table, std::string("FGGrab ") + entry.name, "FGGrab/224x172" + tag, {memcpy3}, 1.5,
             control);
    addRatio(table, std::string("conversion as a channel ") + entry.name,
             "conversion/224x172" + tag, {memcpy3}, 0, control);
    addRatio(table, std::string("same, source off a line ") + entry.name,
             "conversion_off_line/224x172" + tag, {memcpy3}, 0, control);
    addRatio(table, std::string("kernel alone ") + entry.name, "kernel/224x172" + tag, {memcpy3}, 0,
             control);
    addRatio(table, std::string("kernel alone, streamed ") + entry.name,
             "kernel_streamed/224x172" + tag, {memcpy3}, 0, control);
    addRatio(table, std::string("set-up of a conversion ") + entry.name, "setup/224x172" + tag,
             {memcpy3}, 0, control);
  }
  for (const Entry& entry : kEntries) {
    const std::string tag = std::string("/") + entry.name;
    const std::string pairs = "three passes / one pass, one colour channel of 224x172, cache";
    // Each three-pass row is divided by the one-pass row with the same source alignment, so the
    // ratio shows the pass order alone.
    addRatio(pairs, std::string("source on a line ") + entry.name, "conversion_3pass/224x172" + tag,
             {"conversion/224x172" + tag}, 0, control);
    addRatio(pairs, std::string("source off a line ") + entry.name,
             "conversion_3pass_off_line/224x172" + tag, {"conversion_off_line/224x172" + tag}, 0,
             control);
  }
  // The names and pointers are captured by value because the build runs later. It yields 18
  // members: two memcpys and eight for each of the two formats.
  addGroup("grab/224x172/cache", Residency::kCache, [module, instance, memcpy3, memcpy3Again] {
    Group group;
    group.members.push_back(smallMemcpyMember(memcpy3, group.make<SmallCopy>()));
    group.members.push_back(smallMemcpyMember(memcpy3Again, group.make<SmallCopy>()));
    for (const Entry& entry : kEntries) {
      const std::string tag = std::string("/") + entry.name;
      // All eight members of a format share these buffers, which works because the calls of a
      // group run one after another. It is not const, since the grab writes its images and count
      // here.
      SmallColour& colour = group.make<SmallColour>(entry.format);
      group.members.push_back(smallGrabMember("FGGrab/224x172" + tag, module, instance, colour));
      group.members.push_back(
          smallConversionMember("conversion/224x172" + tag, colour, kSmallPixels));
      group.members.push_back(
          smallKernelMember("kernel/224x172" + tag, colour, hacq::Stores::kRegular));
      group.members.push_back(
          smallKernelMember("kernel_streamed/224x172" + tag, colour, hacq::Stores::kStreaming));
      group.members.push_back(smallConversionMember("setup/224x172" + tag, colour, 0));
      group.members.push_back(
          smallConversionMember("conversion_off_line/224x172" + tag, colour, kSmallPixels, true));
      group.members.push_back(
          smallConversionMember("conversion_3pass/224x172" + tag, colour, kSmallPixels, false, 8));
      group.members.push_back(smallConversionMember("conversion_3pass_off_line/224x172" + tag,
                                                    colour, kSmallPixels, true, 8));
    }
    return group;
  });
}

}  // namespace

// Opens one instance for both groups of grabs. If the module cannot be loaded or the device cannot
// be opened, the rows are left out and counted as failed, so the run ends with status 1 while the
// other benchmarks still run.
void registerGrabBenchmarks() {
  std::string error;
  // Static, like `instance`, so that the build function below can use it without a capture after
  // this function has returned.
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
  // The whole grab may take up to 1.25 times the bare work: with a bare median of 400
  // microseconds, the limit lies at 500.
  addRatio("whole grab / bare copies and conversion", "FGGrab 640x480 (0x12, 0x12, 0x43) cache",
           whole, {bare}, 1.25, control);
  addGroup("grab/640x480/cache", Residency::kCache, [whole, bare, bareAgain] {
    Group group;
    group.members.push_back(grabMember(whole, module, instance, group.make<Grabbing>()));
    group.members.push_back(bareMember(bare, group.make<BareBuffers>()));
    group.members.push_back(bareMember(bareAgain, group.make<BareBuffers>()));
    return group;
  });
  registerSmallGrabs(module, instance);
}

}  // namespace bench
