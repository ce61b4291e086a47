// The module's entry point and module-wide state.
#include <cstring>

#include "entry/entries.h"
#include "state/device_context.h"
#include "state/slots.h"

namespace hacq {

// Null until FGInit stores the host's own record here, not a copy. The open request returns
// pointers into its instance array, so the record has to outlive every later call.
ClassRecord* fgClass = nullptr;

namespace {

constexpr int32_t kInterfaceVersion = 1300;
// An array, not a pointer, so sizeof yields 8: seven letters plus the terminator, exactly what
// each copy writes.
constexpr char kDefaultText[] = "default";

void registerOperations(ClassRecord* record) {
  record->openRequest = FGOpenRequest;
  record->open = FGOpen;
  record->close = FGClose;
  record->grab = FGGrab;
  record->grabStartAsync = FGGrabStartAsync;
  record->grabAsync = FGGrabAsync;
  record->grabData = FGGrabData;
  record->grabDataAsync = FGGrabDataAsync;
  record->info = FGInfo;
  record->setParam = FGSetParam;
  record->getParam = FGGetParam;
  // Taken by reference, so the null reaches the record's own slot.
  for (void*& slot : record->unusedSlots) slot = nullptr;
}

void writeDefaults(ClassRecord* record) {
  record->defaultInt1 = 5;
  record->defaultInt2 = -1;
  // Only the text and its terminator: the rest of each field stays as the
  // host provided it.
  std::memcpy(record->defaultText1, kDefaultText, sizeof kDefaultText);
  record->defaultReal = -1.0f;
  record->defaultFlag = 0;
  std::memcpy(record->defaultText2, kDefaultText, sizeof kDefaultText);
  std::memcpy(record->defaultText3, kDefaultText, sizeof kDefaultText);
  record->defaultAllBits = -1;
}

}  // namespace

}  // namespace hacq

extern "C" Herror FGInit(Hproc_handle /*unused*/, ClassRecord* record) {
  using namespace hacq;
  moduleSlots().reset();
  record->interfaceVersion = kInterfaceVersion;
  record->available = 1;
  record->numInstance = 0;
  // The same bound limits the open request's scan over the slots.
  record->maxInstance = FG_MAX_INST;
  registerOperations(record);
  writeDefaults(record);
  // Published last, when every field above is already filled in.
  fgClass = record;
  return H_MSG_OK;
}
