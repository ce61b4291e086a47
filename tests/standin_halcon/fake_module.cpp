// A minimal interface module for testing the acquisition host on its own:
// three slots, images and lists made through the host, and knobs set
// through its own parameters. Exports only FGInit, as a real module does.
#include <cstdlib>
#include <cstring>

#include "halcon_interface.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
// Keeps FGInit visible to a lookup by name even when the build hides symbols by default.
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr int kSlots = 3;
constexpr Herror kUnknownName = 5321;

struct Slot {
  // Set by a successful open and not by the request before it, so a slot that was only requested
  // can be given out again.
  bool open = false;
};

// The host's record, stored by FGInit and not owned here. The entries returned to the host and the
// defaults list both come from it, so FGInit has to run before any other call.
ClassRecord* fgClass = nullptr;
Slot slots[kSlots];
int32_t grabImages = 1;   // images created and reported per grab
Herror grabResult = 2;    // when not 2: one more image, unreported, then this result
double lastDelay = -1.0;  // maxDelay of the last asynchronous call

// Valid only after fakeOpenRequest has stored the slot in the record's context.
Slot* slotOf(InstanceRecord* instance) {
  return static_cast<Slot*>(instance->context);
}

// Offers the lowest closed slot and ties it to the record through the context, but does not mark
// it as taken. The returned address is the class record's entry with the same index as the slot.
// Null tells the host that all slots are open.
InstanceRecord** fakeOpenRequest(Hproc_handle, InstanceRecord* instance) {
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].open) continue;
    instance->context = &slots[i];
    return &fgClass->instance[i];
  }
  return nullptr;
}

Herror fakeOpen(Hproc_handle, InstanceRecord* instance) {
  for (int32_t i = 0; i < instance->numGeneric; ++i) {
    const HostValue& value = instance->generic[i];
    // The type is tested first because only a string entry has a text to compare. For "fail=5302"
    // the number starts at offset 5 and becomes the result, and the slot stays closed.
    if (value.type == H_TYPE_STRING && std::strncmp(value.value.s, "fail=", 5) == 0) {
      return static_cast<Herror>(std::atoi(value.value.s + 5));
    }
  }
  slotOf(instance)->open = true;
  return 2;
}

Herror fakeClose(Hproc_handle, InstanceRecord* instance) {
  slotOf(instance)->open = false;
  return 2;
}

// Images into consecutive records: the reported ones, then on a planned
// failure one more that is not reported.
Herror makeImages(Hproc_handle proc, HostImage* images, int32_t* num) {
  *num = 0;
  // The count goes up only after an image exists, so an error from the host midway reports just
  // the images made before it.
  for (int32_t i = 0; i < grabImages; ++i) {
    const Herror result = HNewImage(proc, &images[i], H_IMAGE_BYTE, 2, 2);
    if (result != 2) return result;
    *num = i + 1;
  }
  if (grabResult == 2) return 2;
  // This goes to the index after the reported images, so the array needs one record more than the
  // knob says. With two images, records 0 and 1 are reported and record 2 is not.
  HNewImage(proc, &images[grabImages], H_IMAGE_BYTE, 2, 2);
  return grabResult;
}

Herror fakeGrab(Hproc_handle proc, InstanceRecord*, HostImage* images, int32_t* num) {
  return makeImages(proc, images, num);
}

Herror fakeGrabStartAsync(Hproc_handle, InstanceRecord*, double maxDelay) {
  lastDelay = maxDelay;
  return 2;
}

Herror fakeGrabAsync(Hproc_handle proc, InstanceRecord*, double maxDelay, HostImage* images,
                     int32_t* num) {
  lastDelay = maxDelay;
  return makeImages(proc, images, num);
}

// Answers with two arrays from the host's local memory, one of channel counts and one of image
// records, which the module does not free. The image count is written first and the other counts
// last, so a failure in between leaves the host with the first and without the rest.
Herror fakeGrabData(Hproc_handle proc, InstanceRecord*, HostImage** image, int32_t** numChannel,
                    int32_t* numImage, void**, int32_t* numRegion, void**, int32_t* numContour,
                    void**, int32_t* numData) {
  *numImage = grabImages;
  void* counts = nullptr;
  void* records = nullptr;
  // One entry more than reported, as makeImages writes an extra record on a planned failure. For
  // two images this gives three entries.
  const size_t entries = static_cast<size_t>(grabImages) + 1;
  if (HXAllocLocal(proc, entries * sizeof(int32_t), __FILE__, __LINE__, &counts) != 2) return 6001;
  *numChannel = static_cast<int32_t*>(counts);
  for (int32_t i = 0; i < grabImages; ++i) (*numChannel)[i] = 1;
  if (HXAllocLocal(proc, entries * sizeof(HostImage), __FILE__, __LINE__, &records) != 2) {
    return 6001;
  }
  *image = static_cast<HostImage*>(records);
  int32_t made = 0;
  const Herror result = makeImages(proc, *image, &made);
  // Returns before the region, contour and data counts are written, so on failure those keep the
  // values the host put there.
  if (result != 2) return result;
  *numRegion = 0;
  *numContour = 0;
  *numData = 0;
  return 2;
}

Herror fakeGrabDataAsync(Hproc_handle proc, InstanceRecord* instance, double maxDelay,
                         HostImage** image, int32_t** numChannel, int32_t* numImage, void** region,
                         int32_t* numRegion, void** contour, int32_t* numContour, void** data,
                         int32_t* numData) {
  // Stored before the grab, so the delay can be read back even if the grab fails.
  lastDelay = maxDelay;
  return fakeGrabData(proc, instance, image, numChannel, numImage, region, numRegion, contour,
                      numContour, data, numData);
}

// Keeps the pointer and does not copy the text, so the text must outlive the entry. The literals
// passed here do.
HostValue stringEntry(const char* text) {
  HostValue value{};
  value.value.s = text;
  value.type = H_TYPE_STRING;
  return value;
}

Herror fakeInfo(Hproc_handle proc, int32_t query, const char** text, HostValue** values,
                int32_t* numValues) {
  switch (query) {
    case 1: {
      *text = "fake list";
      void* block = nullptr;
      // The list comes from the host's allocator because the host frees it after reading. The
      // module keeps no pointer to it.
      if (HXAlloc(proc, 2 * sizeof(HostValue), &block) != 2) return 6001;
      auto* list = static_cast<HostValue*>(block);
      list[0] = stringEntry("alpha");
      list[1] = stringEntry("beta");
      *values = list;
      *numValues = 2;
      return 2;
    }
    // Writes an explicit null and zero, which the host must be able to tell from the default case,
    // where the outputs stay as they were.
    case 2:
      *text = "fake";
      *values = nullptr;
      *numValues = 0;
      return 2;
    case 3:
      *text = "defaults";
      return HFgGetDefaults(proc, fgClass, values, numValues);
    default:
      return 5330;  // writes nothing
  }
}

Herror fakeSetParam(Hproc_handle, InstanceRecord*, const char* name, const HostValue* values,
                    int32_t count) {
  // Checked before the name, so values[0] exists in both branches below.
  if (count < 1) return 5326;
  if (std::strcmp(name, "images") == 0) {
    grabImages = static_cast<int32_t>(values[0].value.l);
  } else if (std::strcmp(name, "fail") == 0) {
    // A value of 2 switches the planned failure off again, since makeImages treats it as success.
    grabResult = static_cast<Herror>(values[0].value.l);
  } else {
    return kUnknownName;
  }
  return 2;
}

Herror fakeGetParam(Hproc_handle, InstanceRecord* instance, const char* name, HostValue* values,
                    int32_t* count) {
  // The prefix is seven characters long and the rest is the count: "values:5" writes 0, 10, 20, 30
  // and 40.
  if (std::strncmp(name, "values:", 7) == 0) {
    *count = std::atoi(name + 7);
    for (int32_t i = 0; i < *count; ++i) {
      values[i] = HostValue{};
      values[i].value.l = 10 * i;
      values[i].type = H_TYPE_INT;
    }
    return 2;
  }
  if (std::strcmp(name, "generic") == 0) {
    // Read through the instance record long after the open, as the host
    // keeps the Generic values for the instance's lifetime.
    for (int32_t i = 0; i < instance->numGeneric; ++i) values[i] = instance->generic[i];
    *count = instance->numGeneric;
    return 2;
  }
  if (std::strcmp(name, "last_delay") == 0) {
    values[0] = HostValue{};
    values[0].value.d = lastDelay;
    values[0].type = H_TYPE_DOUBLE;
    *count = 1;
    return 2;
  }
  return kUnknownName;  // writes nothing
}

}  // namespace

extern "C" FAKE_EXPORT Herror FGInit(Hproc_handle, ClassRecord* record);

// Entry point the host looks up by name, hence the C linkage. It fills in the host's record and
// puts the module's globals back to their starting values.
extern "C" FAKE_EXPORT Herror FGInit(Hproc_handle, ClassRecord* record) {
  // Slots and knobs are globals and can outlast an unload if the library stays in memory, so each
  // initialisation resets them.
  for (Slot& slot : slots) slot = Slot{};
  grabImages = 1;
  grabResult = 2;
  lastDelay = -1.0;
  record->interfaceVersion = 1300;
  record->available = 1;
  record->maxInstance = kSlots;
  record->openRequest = fakeOpenRequest;
  record->open = fakeOpen;
  record->close = fakeClose;
  record->grab = fakeGrab;
  record->grabStartAsync = fakeGrabStartAsync;
  record->grabAsync = fakeGrabAsync;
  record->grabData = fakeGrabData;
  record->grabDataAsync = fakeGrabDataAsync;
  record->info = fakeInfo;
  record->setParam = fakeSetParam;
  record->getParam = fakeGetParam;
  // One text, with its terminator only; the rest of the field is the host's.
  std::memcpy(record->defaultText1, "fake", 5);
  record->defaultInt1 = 7;
  // The functions registered above reach the class record through this pointer. It must be renewed
  // at each initialisation, because a reload brings a new record.
  fgClass = record;
  return 2;
}
