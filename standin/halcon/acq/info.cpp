// The host's info operator around the module's information entry: the text
// and list copied out, the list then released as the host releases what it
// owns.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"

namespace acq {

namespace {

// Addresses no answer can hold, to see which outputs the module wrote.
const char textSentinel[] = "";
HostValue listSentinel;

// A list longer than this is no answer of an interface module; the copy
// stops there rather than read on.
constexpr int32_t kMaxListEntries = 4096;

void copyList(const HostValue* list, int32_t count, Info* out) {
  size_t entries = count <= 0 ? 0 : static_cast<size_t>(std::min(count, kMaxListEntries));
  const int64_t bytes = hsBlockSize(list);
  if (bytes >= 0) entries = std::min(entries, static_cast<size_t>(bytes) / sizeof(HostValue));
  out->values.assign(list, list + entries);
  out->strings.clear();
  out->strings.reserve(entries);
  for (HostValue& value : out->values) {
    if (value.type != H_TYPE_STRING || value.value.s == nullptr) continue;
    // reserve() above keeps every stored text in place while more follow.
    out->strings.emplace_back(value.value.s);
    value.value.s = out->strings.back().c_str();
  }
}

}  // namespace

Herror info(Module* module, int32_t query, Info* out) {
  const char* text = textSentinel;
  HostValue* list = &listSentinel;
  int32_t count = -1;
  const Herror result = module->record->info(module->proc, query, &text, &list, &count);
  Info answer;
  answer.count = count;
  answer.textSet = text != textSentinel;
  if (answer.textSet && text != nullptr) answer.text = text;
  answer.listSet = list != &listSentinel;
  answer.listNull = !answer.listSet || list == nullptr;
  if (!answer.listNull) {
    copyList(list, count, &answer);
    hsFree(list);
  }
  if (out != nullptr) *out = std::move(answer);
  return result;
}

}  // namespace acq
