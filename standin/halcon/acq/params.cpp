// The host's parameter operators around the module's set and get entries.
#include <vector>

#include "acq_host.h"

namespace acq {

namespace {

// The host hands the get entry room for this many values.
constexpr int32_t kGetCapacity = 64;

}  // namespace

Herror setParam(Module* module, Instance* instance, const char* name,
                const std::vector<HostValue>& values) {
  return module->record->setParam(module->proc, instance->record, name,
                                  values.empty() ? nullptr : values.data(),
                                  static_cast<int32_t>(values.size()));
}

Herror setParam(Module* module, Instance* instance, const char* name, HostValue value) {
  return module->record->setParam(module->proc, instance->record, name, &value, 1);
}

Herror getParam(Module* module, Instance* instance, const char* name,
                std::vector<HostValue>* values) {
  std::vector<HostValue> host(kGetCapacity);
  int32_t count = -1;
  const Herror result =
      module->record->getParam(module->proc, instance->record, name, host.data(), &count);
  if (values != nullptr) {
    const int32_t kept = count < 0 ? 0 : (count > kGetCapacity ? kGetCapacity : count);
    values->assign(host.begin(), host.begin() + kept);
  }
  return result;
}

}  // namespace acq
