// Parameter sets and gets as a host program might make them, on a simulated
// camera opened through the class record: any name (every known one, in any
// case, with any suffix and any number of "_"), any value type and count,
// device statuses injected between the calls. Every answer is checked
// against what the operations promise, not only for crashes.
//
// Input: one operation per line.
//   g<name>                  get
//   s<name>{\t<value>}       set with one record per value (0 to 30)
//   s<name>\t!{\t<value>}    set with a null value array and that count
//   s<name>\t#{\t<value>}    set with the count -1
//   n / N                    get / set with a null name
//   f<function> <status>     the device library's next call of a function
//                            answers that status
//   v<a> <b> <c>             the camera reports firmware a.b.c
//   anything else            get of the whole line
// A value is a type letter and its text: i integer, d floating-point, s
// string, z string with a null pointer, x<tag> integer bits under any tag
// (the text after it under the string's tag).
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entries.h"
#include "fuzz_target.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "param_names.h"
#include "params/set_get.h"
#include "state/device_context.h"

namespace {

// What the operations answer to, written out here so that the target checks
// the module against the published tables rather than against its own.
using test_support::kParamNames;

struct Settable {
  const char* name;
  int32_t type;
  int32_t otherType;
  bool device;  // forwarded to the device library
};
constexpr std::array<Settable, 10> kSettable = {{
    {"grab_timeout", H_TYPE_INT, 0, false},
    {"integration_time", H_TYPE_INT, 0, true},
    {"frame_rate", H_TYPE_DOUBLE, 0, true},
    {"global_offset", H_TYPE_DOUBLE, 0, true},
    {"modulation_frequency", H_TYPE_INT, 0, true},
    {"frame_mode", H_TYPE_INT, H_TYPE_STRING, true},
    {"register_addr", H_TYPE_INT, 0, false},
    {"register_value", H_TYPE_INT, 0, true},
    {"lib_param_addr", H_TYPE_INT, 0, false},
    {"lib_param_value", H_TYPE_DOUBLE, 0, true},
}};

struct Gettable {
  const char* name;
  bool device;
};
constexpr std::array<Gettable, 12> kGettable = {{
    {"revision", false},
    {"grab_timeout", false},
    {"integration_time", true},
    {"frame_rate", true},
    {"global_offset", true},
    {"modulation_frequency", true},
    {"register_addr", false},
    {"register_value", true},
    {"lib_param_addr", false},
    {"lib_param_value", true},
    {"firmware_version", true},
    {"is_connected", true},
}};

constexpr std::array<const char*, 12> kFrameModes = {
    "CurrentConfig", "DistAmp",   "DistAmpFlags", "XYZ",       "XYZAmp",         "DistAmpColor",
    "XYZAmpFlags",   "RawPhases", "Intensities",  "DistColor", "DistAmpBalance", "XYZColor",
};

constexpr std::array<const char*, 6> kSuffixes = {"description", "range",    "values",
                                                  "access",      "category", "visibility"};

constexpr std::array<const char*, 9> kRanged = {
    "grab_timeout",   "integration_time",     "frame_rate",
    "global_offset",  "modulation_frequency", "register_addr",
    "register_value", "lib_param_addr",       "lib_param_value",
};

constexpr std::array<const char*, 3> kCommands = {"do_write_current_config_to_nvm",
                                                  "do_restore_default_config", "do_send_reset"};

// Every code a set or get may answer: its own four and those a device
// status translates to (5302 also for a fault caught at the boundary).
constexpr std::array<Herror, 14> kResults = {
    H_MSG_OK,           H_ERR_FG_DEVICE,        H_ERR_FG_UNKNOWN_NAME,   H_ERR_FG_WRONG_TYPE,
    H_ERR_FG_BAD_VALUE, H_ERR_FG_NOT_SUPPORTED, H_ERR_FG_INVALID_HANDLE, H_ERR_FG_UNSUPPORTED,
    H_ERR_FG_IO,        H_ERR_FG_NOT_CONNECTED, H_ERR_FG_TIMEOUT,        H_ERR_FG_FILE,
    H_ERR_FG_NO_DEVICE, H_ERR_FG_BUSY,
};
constexpr Herror kOutOfMemory = H_ERR_OUT_OF_MEMORY;

bool knownResult(Herror result) {
  return result == kOutOfMemory ||
         std::find(kResults.begin(), kResults.end(), result) != kResults.end();
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The same name with the case of every ASCII letter swapped.
std::string swapCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

template <typename Table>
bool inTable(const Table& table, std::string_view lowered) {
  for (const auto& name : table) {
    if (lowered == name) return true;
  }
  return false;
}

const Settable* findSettable(std::string_view lowered) {
  for (const Settable& row : kSettable) {
    if (lowered == row.name) return &row;
  }
  return nullptr;
}

const Gettable* findGettable(std::string_view lowered) {
  for (const Gettable& row : kGettable) {
    if (lowered == row.name) return &row;
  }
  return nullptr;
}

int64_t deviceCalls() {
  int64_t calls = 0;
  for (int32_t f = 0; f < KYV_FN_COUNT; ++f) calls += kyvCallCount(f);
  return calls;
}

// The host's name text: a buffer of exactly its bytes, so a read past the
// terminator shows, kept to prove that the module leaves it as it was.
struct NameText {
  explicit NameText(const std::string& text)
      : bytes(text.size() + 1), original(text.c_str(), text.size() + 1) {
    std::memcpy(bytes.data(), text.c_str(), text.size() + 1);
  }
  const char* get() const { return bytes.data(); }
  bool untouched() const {
    return std::memcmp(bytes.data(), original.data(), original.size()) == 0;
  }
  std::vector<char> bytes;
  std::string original;
};

// The host's result array: room for the largest answer and no more, every
// record marked so that an unwritten one shows.
constexpr int32_t kResultRoom = 24;
constexpr int32_t kUnwrittenTag = -7;
constexpr int32_t kUnsetCount = -5;

struct GetAnswer {
  Herror result = 0;
  int32_t count = kUnsetCount;
  std::vector<HostValue> values;
  std::vector<std::string> texts;  // the string results, copied
};

struct Session {
  ClassRecord record{};
  std::unique_ptr<InstanceRecord> instance;
  HostValue generic{};
  InstanceRecord** entry = nullptr;  // the class record's entry the request gave
  KYVHandle handle = nullptr;
  int32_t firmware[3] = {0, 0, 0};
  bool statusesPending = false;  // a scripted status may still wait in the library
};

Session& session() {
  static Session* s = [] {
    hsReset();
    hsSetEcho(0);
    auto* made = new Session;
    FUZZ_CHECK(FGInit(nullptr, &made->record) == H_MSG_OK);
    made->generic.type = H_TYPE_STRING;
    made->generic.value.s = "device_type=2";
    return made;
  }();
  return *s;
}

GetAnswer get(Session& s, const char* name) {
  GetAnswer answer;
  std::unique_ptr<HostValue[]> values(new HostValue[kResultRoom]);
  for (int32_t i = 0; i < kResultRoom; ++i) {
    values[i].value.l = 0x5a5a5a5a5a5a5a5a;
    values[i].type = kUnwrittenTag;
    values[i].reserved = kUnwrittenTag;
  }
  answer.result = s.record.getParam(nullptr, s.instance.get(), name, values.get(), &answer.count);
  answer.values.assign(values.get(), values.get() + kResultRoom);
  for (const HostValue& v : answer.values) {
    if (v.type == H_TYPE_STRING && v.value.s != nullptr) answer.texts.emplace_back(v.value.s);
  }
  return answer;
}

bool unwritten(const HostValue& v) {
  return v.type == kUnwrittenTag && v.reserved == kUnwrittenTag && v.value.l == 0x5a5a5a5a5a5a5a5a;
}

bool sameAnswer(const GetAnswer& a, const GetAnswer& b) {
  if (a.result != b.result || a.count != b.count || a.texts != b.texts) return false;
  for (int32_t i = 0; i < kResultRoom; ++i) {
    const HostValue& x = a.values[static_cast<size_t>(i)];
    const HostValue& y = b.values[static_cast<size_t>(i)];
    if (x.type != y.type) return false;
    if (x.type != H_TYPE_STRING && x.value.l != y.value.l) return false;
  }
  return true;
}

int64_t getInt(Session& s, const char* name) {
  const GetAnswer answer = get(s, name);
  FUZZ_CHECK(answer.result == H_MSG_OK && answer.count == 1);
  FUZZ_CHECK(answer.values[0].type == H_TYPE_INT);
  return answer.values[0].value.l;
}

// The three values kept in the instance's context.
struct Latches {
  uint32_t grabTimeout;
  uint32_t registerAddr;
  int32_t libParamAddr;
  bool operator==(const Latches& o) const {
    return grabTimeout == o.grabTimeout && registerAddr == o.registerAddr &&
           libParamAddr == o.libParamAddr;
  }
};

Latches latches(Session& s) {
  const hacq::DeviceContext& context = *hacq::contextOf(s.instance.get());
  return {context.grab_timeout, context.register_addr, context.lib_param_addr};
}

// Every answer a get may give for this name.
void checkGet(Session& s, const char* name, const GetAnswer& answer, bool deviceCalled) {
  FUZZ_CHECK(knownResult(answer.result));
  if (answer.result != H_MSG_OK) {
    FUZZ_CHECK(answer.count == 1);
    for (const HostValue& v : answer.values) FUZZ_CHECK(unwritten(v));
  } else {
    FUZZ_CHECK(answer.count == 1 || answer.count == 4 || answer.count == 16 ||
               answer.count == kResultRoom);
    for (int32_t i = 0; i < kResultRoom; ++i) {
      const HostValue& v = answer.values[static_cast<size_t>(i)];
      if (i >= answer.count) {
        FUZZ_CHECK(unwritten(v));
        continue;
      }
      FUZZ_CHECK(v.type == H_TYPE_INT || v.type == H_TYPE_DOUBLE || v.type == H_TYPE_STRING);
      if (v.type == H_TYPE_STRING) FUZZ_CHECK(v.value.s != nullptr);
    }
  }
  if (name == nullptr) {
    FUZZ_CHECK(answer.result == H_ERR_FG_UNKNOWN_NAME && !deviceCalled);
    return;
  }

  const std::string lowered = lower(name);
  if (lowered == "available_param_names") {
    FUZZ_CHECK(answer.result == H_MSG_OK && answer.count == 16 && !deviceCalled);
    for (size_t i = 0; i < kParamNames.size(); ++i) {
      FUZZ_CHECK(answer.values[i].type == H_TYPE_STRING);
      FUZZ_CHECK(answer.values[i].value.s == kParamNames[i]);
    }
    return;
  }
  if (const Gettable* row = findGettable(lowered)) {
    FUZZ_CHECK(deviceCalled == row->device);
    // Without a scripted status the simulated camera answers every get.
    if (!row->device || !s.statusesPending) FUZZ_CHECK(answer.result == H_MSG_OK);
    if (answer.result == H_MSG_OK) FUZZ_CHECK(answer.count == 1);
    if (answer.result == H_MSG_OK && lowered == "firmware_version" && !s.statusesPending) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "v%d.%d.%d", s.firmware[0], s.firmware[1],
                    s.firmware[2]);
      FUZZ_CHECK(answer.values[0].type == H_TYPE_STRING);
      FUZZ_CHECK(std::strcmp(answer.values[0].value.s, expected) == 0);
    }
    return;
  }

  // Everything else is a metadata query or unknown; neither asks the device.
  FUZZ_CHECK(!deviceCalled);
  const size_t split = lowered.rfind('_');
  const std::string suffix = split == std::string::npos ? "" : lowered.substr(split + 1);
  const std::string base = split == std::string::npos ? "" : lowered.substr(0, split);
  if (split == std::string::npos || !inTable(kSuffixes, suffix)) {
    FUZZ_CHECK(answer.result == H_ERR_FG_UNKNOWN_NAME);
    return;
  }
  const bool parameter = inTable(kParamNames, base);
  const HostValue& first = answer.values[0];
  if (suffix == "description") {
    FUZZ_CHECK(answer.result ==
               (parameter || base == "available_param_names" ? H_MSG_OK : H_ERR_FG_UNKNOWN_NAME));
    if (answer.result == H_MSG_OK) {
      FUZZ_CHECK(answer.count == 1 && first.type == H_TYPE_STRING && first.value.s[0] != '\0');
    }
  } else if (suffix == "access" || suffix == "category" || suffix == "visibility") {
    FUZZ_CHECK(answer.result == (parameter ? H_MSG_OK : H_ERR_FG_UNKNOWN_NAME));
    if (answer.result != H_MSG_OK) return;
    FUZZ_CHECK(answer.count == 1 && first.type == H_TYPE_STRING);
    const std::string_view text = first.value.s;
    if (suffix == "access") {
      FUZZ_CHECK(text == "ro" || text == "rw" || text == "wo");
      // What the access promises, the set path keeps.
      FUZZ_CHECK((text == "rw" || (text == "wo" && base == "frame_mode")) ==
                 (findSettable(base) != nullptr));
      FUZZ_CHECK((text != "wo") == (findGettable(base) != nullptr));
    } else if (suffix == "category") {
      FUZZ_CHECK(text == (base == "revision" ? "HALCON Interface" : "Kyvant Interface"));
    } else {
      FUZZ_CHECK(text == "Beginner" || text == "Expert");
    }
  } else if (suffix == "range") {
    FUZZ_CHECK(answer.result == (inTable(kRanged, base) ? H_MSG_OK : H_ERR_FG_UNKNOWN_NAME));
    if (answer.result != H_MSG_OK) return;
    FUZZ_CHECK(answer.count == 4);
    for (int i = 1; i < 4; ++i)
      FUZZ_CHECK(answer.values[static_cast<size_t>(i)].type == first.type);
    if (first.type == H_TYPE_INT) {
      FUZZ_CHECK(answer.values[0].value.l <= answer.values[1].value.l);
      FUZZ_CHECK(answer.values[2].value.l > 0);
      // The defaults that follow the instance read as the gets read them.
      if (base == "grab_timeout" || base == "register_addr" || base == "lib_param_addr") {
        FUZZ_CHECK(answer.values[3].value.l == getInt(s, base.c_str()));
      }
    } else {
      FUZZ_CHECK(first.type == H_TYPE_DOUBLE);
      FUZZ_CHECK(answer.values[0].value.d <= answer.values[1].value.d);
      FUZZ_CHECK(answer.values[2].value.d > 0.0);
    }
  } else {  // values
    const bool frameMode = base == "frame_mode";
    const bool command = inTable(kCommands, base);
    FUZZ_CHECK(answer.result == (frameMode || command ? H_MSG_OK : H_ERR_FG_UNKNOWN_NAME));
    if (frameMode) {
      FUZZ_CHECK(answer.count == kResultRoom);
      for (int32_t i = 0; i < 12; ++i) {
        const HostValue& number = answer.values[static_cast<size_t>(i)];
        const HostValue& text = answer.values[static_cast<size_t>(12 + i)];
        FUZZ_CHECK(number.type == H_TYPE_INT && number.value.l == i);
        FUZZ_CHECK(text.type == H_TYPE_STRING && std::strcmp(text.value.s, kFrameModes[i]) == 0);
      }
    } else if (command) {
      FUZZ_CHECK(answer.count == 1 && first.type == H_TYPE_INT && first.value.l == 0);
    }
  }
}

void runGet(Session& s, const char* name) {
  std::unique_ptr<NameText> text;
  if (name != nullptr) text = std::make_unique<NameText>(name);
  const int64_t callsBefore = deviceCalls();
  const GetAnswer answer = get(s, text ? text->get() : nullptr);
  const bool deviceCalled = deviceCalls() != callsBefore;
  if (text) FUZZ_CHECK(text->untouched());
  checkGet(s, name, answer, deviceCalled);
  // Names are compared without regard to case: the same get with every
  // letter's case swapped answers the same.
  if (text && !s.statusesPending) {
    const NameText swapped(swapCase(name));
    FUZZ_CHECK(sameAnswer(get(s, swapped.get()), answer));
    FUZZ_CHECK(swapped.untouched());
  }
}

struct SetValues {
  std::vector<HostValue> records;
  std::vector<std::unique_ptr<char[]>> texts;  // exact-size string values
  bool nullArray = false;
  bool negativeCount = false;
};

// An exact-size copy of `text` that lives as long as the values.
const char* keptText(const std::string& text, SetValues& values) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  values.texts.push_back(std::move(copy));
  return values.texts.back().get();
}

HostValue parseValue(std::string_view field, SetValues& values) {
  HostValue v{};
  const char kind = field.empty() ? 'i' : field[0];
  const std::string rest(field.empty() ? std::string_view() : field.substr(1));
  switch (kind) {
    case 'd':
      v.type = H_TYPE_DOUBLE;
      v.value.d = std::strtod(rest.c_str(), nullptr);
      break;
    case 's':
      v.type = H_TYPE_STRING;
      v.value.s = keptText(rest, values);
      break;
    case 'z':
      v.type = H_TYPE_STRING;
      v.value.s = nullptr;
      break;
    case 'x': {
      // A tag of any number, the value's bits after it.
      char* end = nullptr;
      v.type = static_cast<int32_t>(std::strtol(rest.c_str(), &end, 0));
      v.value.l = std::strtoll(end, nullptr, 0);
      // A host tags a string only with its pointer: bits under that tag
      // would be an address no module can check, so the text stands there.
      if (v.type == H_TYPE_STRING) v.value.s = keptText(end, values);
      break;
    }
    case 'i':
      v.type = H_TYPE_INT;
      v.value.l = std::strtoll(rest.c_str(), nullptr, 0);
      break;
    default:
      // Any other letter is a tag no value has (or, as a byte, the tag of
      // a type, the string's with its text).
      v.type = static_cast<unsigned char>(kind);
      v.value.l = std::strtoll(rest.c_str(), nullptr, 0);
      if (v.type == H_TYPE_STRING) v.value.s = keptText(rest, values);
      break;
  }
  return v;
}

int32_t frameModeIndex(const char* text) {
  if (text == nullptr) return -1;
  const std::string lowered = lower(text);
  for (size_t i = 0; i < kFrameModes.size(); ++i) {
    if (lowered == lower(kFrameModes[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

void runSet(Session& s, const char* name, const SetValues& values) {
  const int32_t records = static_cast<int32_t>(values.records.size());
  const int32_t count = values.negativeCount ? -1 : records;
  // Exactly count records, so that a read past them shows.
  std::unique_ptr<HostValue[]> array;
  if (!values.nullArray) {
    array.reset(new HostValue[values.records.size()]);
    std::copy(values.records.begin(), values.records.end(), array.get());
  }
  std::unique_ptr<NameText> text;
  if (name != nullptr) text = std::make_unique<NameText>(name);

  const Latches before = latches(s);
  const int64_t callsBefore = deviceCalls();
  const Herror result = s.record.setParam(nullptr, s.instance.get(), text ? text->get() : nullptr,
                                          array.get(), count);
  const bool deviceCalled = deviceCalls() != callsBefore;
  if (text) FUZZ_CHECK(text->untouched());
  FUZZ_CHECK(knownResult(result));
  const Latches after = latches(s);
  if (result != H_MSG_OK) FUZZ_CHECK(after == before);

  const Settable* row = name != nullptr ? findSettable(lower(name)) : nullptr;
  if (row == nullptr) {
    FUZZ_CHECK(result == H_ERR_FG_UNKNOWN_NAME && !deviceCalled && after == before);
    return;
  }
  if (count < 1 || values.nullArray) {
    FUZZ_CHECK(result == H_ERR_FG_BAD_VALUE && !deviceCalled);
    return;
  }
  const HostValue& first = values.records[0];
  if (first.type != row->type && (row->otherType == 0 || first.type != row->otherType)) {
    FUZZ_CHECK(result == H_ERR_FG_WRONG_TYPE && !deviceCalled);
    return;
  }
  if (first.type == H_TYPE_STRING && frameModeIndex(first.value.s) < 0) {
    FUZZ_CHECK(result == H_ERR_FG_BAD_VALUE && !deviceCalled);
    return;
  }
  if (!row->device) {
    FUZZ_CHECK(result == H_MSG_OK && !deviceCalled);
    // The latch takes the low 32 bits, and a get reads them back as the
    // parameter's own sign says.
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(first.value.l));
    const std::string lowered = lower(name);
    const int64_t readBack =
        lowered == "lib_param_addr" ? static_cast<int32_t>(low) : static_cast<int64_t>(low);
    FUZZ_CHECK(getInt(s, lowered.c_str()) == readBack);
    if (lowered == "grab_timeout") FUZZ_CHECK(after.grabTimeout == low);
    if (lowered == "register_addr") FUZZ_CHECK(after.registerAddr == low);
    if (lowered == "lib_param_addr") FUZZ_CHECK(after.libParamAddr == static_cast<int32_t>(low));
  } else {
    FUZZ_CHECK(deviceCalled && after == before);
  }
  // The same set with the name's case swapped answers the same.
  if (text && !s.statusesPending) {
    const NameText swapped(swapCase(name));
    FUZZ_CHECK(s.record.setParam(nullptr, s.instance.get(), swapped.get(), array.get(), count) ==
               result);
  }
}

void open(Session& s) {
  kyvReset();
  s.statusesPending = false;
  s.instance = std::make_unique<InstanceRecord>();
  s.instance->generic = &s.generic;
  s.instance->numGeneric = 1;
  s.entry = s.record.openRequest(nullptr, s.instance.get());
  FUZZ_CHECK(s.entry != nullptr);
  *s.entry = s.instance.get();
  FUZZ_CHECK(s.record.open(nullptr, s.instance.get()) == H_MSG_OK);
  s.handle = hacq::contextOf(s.instance.get())->handle;
  KyvDeviceState state{};
  FUZZ_CHECK(kyvGetDeviceState(s.handle, &state) != 0);
  std::copy(state.firmware, state.firmware + 3, s.firmware);
  // A slot keeps the latches an earlier instance left; every input starts
  // from the same ones.
  HostValue zero{};
  zero.type = H_TYPE_INT;
  FUZZ_CHECK(s.record.setParam(nullptr, s.instance.get(), "register_addr", &zero, 1) == H_MSG_OK);
  FUZZ_CHECK(s.record.setParam(nullptr, s.instance.get(), "lib_param_addr", &zero, 1) == H_MSG_OK);
  // The open's info-event line is not the parameter operations' doing.
  hsClearMessages();
}

void close(Session& s) {
  FUZZ_CHECK(s.record.close(nullptr, s.instance.get()) == H_MSG_OK);
  *s.entry = nullptr;
  FUZZ_CHECK(kyvOpenDevices() == 0);
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

void runLine(Session& s, std::string_view line) {
  const char op = line.empty() ? 'g' : line[0];
  const std::string_view body = line.empty() ? line : line.substr(1);
  switch (op) {
    case 'n':
      runGet(s, nullptr);
      return;
    case 'N':
      runSet(s, nullptr, SetValues{});
      return;
    case 'f': {
      const std::string text(body);
      char* end = nullptr;
      const long function = std::strtol(text.c_str(), &end, 10);
      const long status = std::strtol(end, nullptr, 10);
      // Opening and closing are the harness's own; every other call may fail.
      const int32_t fn = static_cast<int32_t>(
          KYV_FN_GET_FRAME + std::labs(function % (KYV_FN_COUNT - KYV_FN_GET_FRAME)));
      kyvPushStatus(fn, static_cast<KYVStatus>(status));
      s.statusesPending = true;
      return;
    }
    case 'v': {
      const std::string text(body);
      const char* at = text.c_str();
      for (int32_t& part : s.firmware) {
        char* end = nullptr;
        const long long value = std::strtoll(at, &end, 10);
        part = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        at = end;
      }
      kyvSetFirmware(s.handle, s.firmware[0], s.firmware[1], s.firmware[2]);
      return;
    }
    case 's': {
      const std::vector<std::string_view> fields = splitFields(body);
      SetValues values;
      size_t next = 1;
      if (fields.size() > 1 && fields[1] == "!") {
        values.nullArray = true;
        next = 2;
      } else if (fields.size() > 1 && fields[1] == "#") {
        values.negativeCount = true;
        next = 2;
      }
      for (size_t i = next; i < fields.size() && values.records.size() < 30; ++i) {
        values.records.push_back(parseValue(fields[i], values));
      }
      runSet(s, std::string(fields[0]).c_str(), values);
      return;
    }
    case 'g':
      runGet(s, std::string(splitFields(body)[0]).c_str());
      return;
    default:
      runGet(s, std::string(line).c_str());
      return;
  }
}

// Enough for a set, the gets that show it and a few failures in between;
// more lines only make each input slower.
constexpr int kMaxLines = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session& s = session();
  const int64_t blocksBefore = hsLiveBlocks();
  open(s);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int lines = 0; start <= input.size() && lines < kMaxLines; ++lines) {
    const size_t end = std::min(input.find('\n', start), input.size());
    runLine(s, input.substr(start, end - start));
    start = end + 1;
  }

  // Sets and gets take nothing from the host, print nothing, and give every
  // device record back.
  FUZZ_CHECK(hsLiveBlocks() == blocksBefore);
  FUZZ_CHECK(hsMessageCount() == 0);
  FUZZ_CHECK(kyvLiveDeviceInfos() == 0);
  FUZZ_CHECK(kyvLiveFrames() == 0);
  close(s);
  return 0;
}
