// Instance records as the host keeps them: a fresh record per device, the
// slot the module hands out holding the record while it is in use, and the
// Generic values kept alive for the instance's lifetime.
#include <mutex>
#include <string>
#include <vector>

#include "acq_host.h"

namespace acq {

namespace {

// The host's own bookkeeping of the class record, shared by every thread
// that opens or closes; never held while the module is called, so that the
// module's own serialisation is what a test of it sees.
std::mutex& entryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The class record's instance count follows the entries that hold a record.
void linkEntry(Instance* instance) {
  if (instance->entry == nullptr) return;
  std::lock_guard<std::mutex> guard(entryLock());
  if (*instance->entry == nullptr) ++instance->classRecord->numInstance;
  *instance->entry = instance->record;
}

void unlinkEntry(Instance* instance) {
  if (instance->entry == nullptr) return;
  std::lock_guard<std::mutex> guard(entryLock());
  if (*instance->entry == instance->record) {
    *instance->entry = nullptr;
    --instance->classRecord->numInstance;
  }
  instance->entry = nullptr;
}

// Copies the values, and the texts they point to, into the instance, and
// points the instance record at the copy.
void storeGeneric(Instance* instance, const std::vector<HostValue>& generic) {
  instance->texts.clear();
  instance->texts.reserve(generic.size());
  instance->generic = generic;
  for (HostValue& value : instance->generic) {
    if (value.type != H_TYPE_STRING || value.value.s == nullptr) continue;
    // reserve() above keeps every stored text in place while more follow.
    instance->texts.emplace_back(value.value.s);
    value.value.s = instance->texts.back().c_str();
  }
  instance->record->generic = instance->generic.empty() ? nullptr : instance->generic.data();
  instance->record->numGeneric = static_cast<int32_t>(instance->generic.size());
}

}  // namespace

HostValue stringValue(const char* text) {
  HostValue value{};
  value.value.s = text;
  value.type = H_TYPE_STRING;
  return value;
}

HostValue intValue(int64_t number) {
  HostValue value{};
  value.value.l = number;
  value.type = H_TYPE_INT;
  return value;
}

HostValue realValue(double number) {
  HostValue value{};
  value.value.d = number;
  value.type = H_TYPE_DOUBLE;
  return value;
}

Instance* requestInstance(Module* module) {
  if (module == nullptr || module->record == nullptr) return nullptr;
  auto* instance = new Instance;
  instance->record = new InstanceRecord{};
  instance->classRecord = module->record;
  instance->entry = module->record->openRequest(module->proc, instance->record);
  linkEntry(instance);
  return instance;
}

Herror openInstance(Module* module, Instance* instance, const std::vector<HostValue>& generic) {
  // The host opens only what the module gave a slot for.
  if (module == nullptr || instance == nullptr || instance->entry == nullptr) {
    return H_ERR_FG_NO_DEVICE;
  }
  storeGeneric(instance, generic);
  const Herror result = module->record->open(module->proc, instance->record);
  if (result != H_MSG_OK) unlinkEntry(instance);
  return result;
}

Herror openDevice(Module* module, const std::vector<HostValue>& generic, Instance** out) {
  if (out != nullptr) *out = nullptr;
  Instance* instance = requestInstance(module);
  if (instance == nullptr || instance->entry == nullptr) {
    releaseInstance(instance);
    return H_ERR_FG_NO_DEVICE;
  }
  const Herror result = openInstance(module, instance, generic);
  if (result != H_MSG_OK || out == nullptr) {
    if (result == H_MSG_OK) module->record->close(module->proc, instance->record);
    releaseInstance(instance);
    return result;
  }
  *out = instance;
  return H_MSG_OK;
}

Herror openDevice(Module* module, const std::vector<std::string>& generic, Instance** out) {
  std::vector<HostValue> values;
  values.reserve(generic.size());
  for (const std::string& entry : generic) values.push_back(stringValue(entry.c_str()));
  return openDevice(module, values, out);
}

Herror closeDevice(Module* module, Instance* instance) {
  if (module == nullptr || instance == nullptr) return H_ERR_FG_INVALID_HANDLE;
  const Herror result = module->record->close(module->proc, instance->record);
  releaseInstance(instance);
  return result;
}

void releaseInstance(Instance* instance) {
  if (instance == nullptr) return;
  unlinkEntry(instance);
  delete instance->record;
  delete instance;
}

}  // namespace acq
