// The acquisition host: what the host's operators do around an interface
// module. Loads a module by name, calls FGInit, manages instance records and
// calls the module only through the class record it filled. Tests of the
// module's behaviour and the command-line tool go through here.
#pragma once

#include <string>
#include <vector>

#include "halcon_interface.h"

namespace acq {

struct Module {
  void* library = nullptr;  // dlopen / LoadLibrary handle
  ClassRecord* record = nullptr;
  Hproc_handle proc = nullptr;  // the procedure handle handed to every call
  Herror initResult = 0;
};

struct Instance {
  InstanceRecord* record = nullptr;
  InstanceRecord** entry = nullptr;    // the class record entry FGOpenRequest gave
  ClassRecord* classRecord = nullptr;  // whose entry and instance count it is
  std::vector<std::string> texts;      // storage of the Generic strings
  std::vector<HostValue> generic;
};

// Loads the module (a bare name such as "hAcqKyvant" gets the platform's
// prefix and suffix and is looked up next to the running program first),
// allocates a class record as the host does (character fields pre-filled
// with a marker byte, everything else zero) and calls FGInit. Null when the
// library or its FGInit cannot be found, with the reason in *error;
// otherwise FGInit's result is in initResult. The library stays loaded after
// unloadModule (a device thread may still run code of it); a later load of
// the same name calls FGInit again on a fresh record.
Module* loadModule(const char* name, std::string* error);
// The same for a module linked into the program: a fresh class record and
// FGInit called on it, with no library behind it (library stays null).
// For tests that must also reach the module's own inner counters.
Module* attachModule(FGInitFn init);
void unloadModule(Module* module);
// unloadModule, and the library is let go as well (dlclose / FreeLibrary),
// as a host does that frees an interface once its last instance has closed.
// The caller must know that no thread can still run code of the module
// (every device closed, no event of the device library in flight). False
// when the system refused to let it go.
bool freeModule(Module* module);

// A Generic value list as the host builds it.
HostValue stringValue(const char* text);
HostValue intValue(int64_t value);
HostValue realValue(double value);

// open_framegrabber: a new instance record, FGOpenRequest, FGOpen. On
// success *out is the open instance. On failure the instance is released
// again and the module's code returned; a refused request gives
// H_ERR_FG_NO_DEVICE with *out null.
Herror openDevice(Module* module, const std::vector<HostValue>& generic, Instance** out);
Herror openDevice(Module* module, const std::vector<std::string>& generic, Instance** out);
// Only FGOpenRequest (no FGOpen): for tests of slot handling. The instance
// is kept even when the request is refused (entry null then). The host
// stores the instance record in the entry it was given and counts the class
// record's numInstance by the entries that hold a record; a failed open,
// a close and a release clear the entry again.
Instance* requestInstance(Module* module);
// FGOpen on an instance that requestInstance gave (H_ERR_FG_NO_DEVICE
// without a call when its request was refused). The Generic values and the
// texts they point to are copied into the instance first.
Herror openInstance(Module* module, Instance* instance, const std::vector<HostValue>& generic);
// close_framegrabber: FGClose, then the instance record is released.
Herror closeDevice(Module* module, Instance* instance);
// Releases an instance record without calling the module.
void releaseInstance(Instance* instance);

// grab_image / grab_image_async: the host's image array has room for 765
// records (three per channel of the largest frame). *images receives the
// records the module reported (also on failure: the count output holds the
// images completed before it); the caller releases them with releaseImages.
// On failure the images the module created but did not report are released,
// as the host cleans up after a failed operator. The count output is handed
// over poisoned (INT32_MIN, read as no images), as grabData's are; *count,
// where given, is what the module left in it.
Herror grab(Module* module, Instance* instance, std::vector<HostImage>* images,
            int32_t* count = nullptr);
Herror grabAsync(Module* module, Instance* instance, double maxDelay,
                 std::vector<HostImage>* images, int32_t* count = nullptr);
Herror grabStartAsync(Module* module, Instance* instance, double maxDelay);

// grab_data / grab_data_async: the images and the per-channel counts, copied
// out of the module's arrays, which are then released as the host does. On
// failure nothing is copied and the images created during the call are
// released; numImage and the trailing counts show what the module wrote.
struct GrabData {
  std::vector<HostImage> images;
  std::vector<int32_t> numChannel;
  int32_t numImage = -1;
  int32_t trailing[3] = {-1, -1, -1};  // the three trailing counts
  bool untouchedArrays = true;         // the three further arrays were left alone
};
Herror grabData(Module* module, Instance* instance, GrabData* out);
Herror grabDataAsync(Module* module, Instance* instance, double maxDelay, GrabData* out);

void releaseImages(std::vector<HostImage>* images);

// set_framegrabber_param / get_framegrabber_param. getParam hands the
// module an array of 64 records and returns what it reported.
Herror setParam(Module* module, Instance* instance, const char* name,
                const std::vector<HostValue>& values);
Herror setParam(Module* module, Instance* instance, const char* name, HostValue value);
Herror getParam(Module* module, Instance* instance, const char* name,
                std::vector<HostValue>* values);

// info_framegrabber: the text and the list, copied; the list the module
// handed out is released as the host does.
struct Info {
  std::string text;
  bool textSet = false;           // the module wrote the text pointer
  bool listSet = false;           // the module wrote the list pointer
  bool listNull = true;           // no list was handed out (null or not written)
  std::vector<HostValue> values;  // string entries point into `strings`
  std::vector<std::string> strings;
  int32_t count = -1;
};
Herror info(Module* module, int32_t query, Info* out);

}  // namespace acq
