// Generic lists of arbitrary entries: the parse never reads or writes out of
// bounds, and every buffer it takes is given back, whatever it answers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/generic.h"
#include "halcon_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    hsReset();
    hsSetEcho(0);
    return true;
  }();
  (void)quiet;
  hsClearMessages();

  // One entry per line; a line starting with 0x01 becomes an integer entry,
  // 0x02 a floating-point one, so the type check is reached too.
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = 0; i < size && texts.size() < 64; ++i) {
    if (data[i] == '\n') {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  texts.push_back(current);

  std::vector<HostValue> values(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty() && texts[i][0] == '\x01') {
      values[i].type = H_TYPE_INT;
      values[i].value.l = -1;
    } else if (!texts[i].empty() && texts[i][0] == '\x02') {
      values[i].type = H_TYPE_DOUBLE;
      values[i].value.d = -1.0;
    } else {
      values[i].type = H_TYPE_STRING;
      values[i].value.s = texts[i].c_str();
    }
  }
  auto* instance = new InstanceRecord{};
  instance->generic = values.data();
  instance->numGeneric = static_cast<int32_t>(values.size());

  const int64_t blocksBefore = hsLiveBlocks();
  KYVConfig config{};
  if (hacq::parseGenericList(nullptr, instance, &config) == H_MSG_OK) {
    hacq::releaseConfigStrings(nullptr, &config, H_MSG_OK);
  }
  if (hsLiveBlocks() != blocksBefore) std::abort();  // an address buffer was lost
  delete instance;
  return 0;
}
