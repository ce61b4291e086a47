// Generic lists of arbitrary entries. The parse never reads or writes out of
// bounds, gives every address buffer and text copy back whatever it
// answers, and answers what the key table says: the target works each list
// out on its own (which entry fails, with which code and message, and what
// every member holds on success) and compares.
//
// Input: one entry per line; a line starting with 0x01 becomes an integer
// entry, 0x02 a floating-point one, so the type check and the host's
// default value are reached too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/generic.h"
#include "connection/text_copy.h"
#include "fuzz_target.h"
#include "halcon_control.h"

namespace {

enum class Kind { Address, Integer, Text };
enum class Reject { Never, Zero, Unparsed };

// The 27 keys in the order they are tried, with the byte offset and width
// of the member each fills in the device library's record.
struct Key {
  const char* name;
  Kind kind;
  size_t offset;
  size_t width;  // integers: bytes written
  Reject reject;
};
constexpr Key kKeys[] = {
    {"udp_data_ip_addr", Kind::Address, 0, 8, Reject::Unparsed},
    {"udp_data_port", Kind::Integer, 16, 2, Reject::Zero},
    {"udp_control_out_ip_addr", Kind::Address, 24, 8, Reject::Unparsed},
    {"udp_control_out_port", Kind::Integer, 40, 2, Reject::Zero},
    {"udp_control_in_ip_addr", Kind::Address, 48, 8, Reject::Unparsed},
    {"udp_control_in_port", Kind::Integer, 64, 2, Reject::Zero},
    {"tcp_device_ip_addr", Kind::Address, 72, 8, Reject::Unparsed},
    {"tcp_data_port", Kind::Integer, 88, 2, Reject::Zero},
    {"tcp_control_port", Kind::Integer, 96, 2, Reject::Zero},
    {"uart_port_name", Kind::Text, 104, 8, Reject::Unparsed},
    {"uart_baud_rate", Kind::Integer, 112, 4, Reject::Zero},
    {"uart_data_bits", Kind::Integer, 120, 1, Reject::Zero},
    {"uart_stop_bits", Kind::Integer, 128, 1, Reject::Never},
    {"uart_parity", Kind::Integer, 136, 1, Reject::Never},
    {"uart_transmitter_addr", Kind::Integer, 144, 1, Reject::Never},
    {"uart_receiver_addr", Kind::Integer, 152, 1, Reject::Never},
    {"device_type", Kind::Integer, 160, 4, Reject::Zero},
    {"pon", Kind::Text, 168, 8, Reject::Unparsed},
    {"serial_number", Kind::Integer, 176, 4, Reject::Never},
    {"calib_filename", Kind::Text, 184, 8, Reject::Unparsed},
    {"z_factors_filename", Kind::Text, 192, 8, Reject::Unparsed},
    {"frame_mode", Kind::Integer, 208, 4, Reject::Never},
    {"verbosity", Kind::Integer, 232, 1, Reject::Never},
    {"frame_queue_length", Kind::Integer, 256, 2, Reject::Never},
    {"frame_queue_mode", Kind::Integer, 264, 4, Reject::Never},
    {"average_window_length", Kind::Integer, 272, 2, Reject::Never},
    {"velstream_filename", Kind::Text, 280, 8, Reject::Unparsed},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
// Address keys keep a length byte eight bytes after their pointer.
constexpr size_t kLengthAfterPointer = 8;
constexpr size_t kMaxQuotedEntry = 999;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal, leading white space, one sign, saturating at the 32-bit limits.
int32_t integerOf(const char* p) {
  while (isSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t magnitude = 0;
  for (; isDigit(*p); ++p) magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), 1LL << 32);
  const int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

// Four numbers of at most 255, each after optional white space, joined by
// single dots; anything after the fourth is ignored.
bool addressOf(const char* p, uint8_t bytes[4]) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    while (isSpace(*p)) ++p;
    if (!isDigit(*p)) return false;
    int value = 0;
    for (; isDigit(*p); ++p) value = std::min(value * 10 + (*p - '0'), 256);
    if (value > 255) return false;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return true;
}

const Key* keyOf(const char* entry) {
  for (const Key& key : kKeys) {
    if (std::strstr(entry, key.name) != nullptr) return &key;
  }
  return nullptr;
}

// What the parse must answer, and on success what every member holds.
struct Expected {
  Herror result = H_MSG_OK;
  std::string message;  // printed on failure (printing is on)
  // Per key: the last value given, or none.
  bool given[kKeyCount] = {};
  std::string text[kKeyCount];
  int32_t integer[kKeyCount] = {};
  uint8_t address[kKeyCount][4] = {};
};

Expected expect(const std::vector<HostValue>& values) {
  Expected e;
  const bool hostDefault =
      values.size() == 1 && ((values[0].type == H_TYPE_INT && values[0].value.l == -1) ||
                             (values[0].type == H_TYPE_DOUBLE && values[0].value.d == -1.0));
  if (hostDefault) return e;
  for (const HostValue& v : values) {
    if (v.type != H_TYPE_STRING) {
      e.result = H_ERR_FG_WRONG_TYPE;
      e.message = "Generic parameter accepts only string values!";
      return e;
    }
    const char* entry = v.value.s;
    if (*entry == '\0') continue;
    const Key* key = keyOf(entry);
    if (key == nullptr) {
      e.result = H_ERR_FG_UNKNOWN_NAME;
      e.message = std::strlen(entry) <= kMaxQuotedEntry
                      ? "Wrong parameter input: " + std::string(entry) + "!"
                      : "Wrong parameter input for Generic!";
      return e;
    }
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) {
      e.result = H_ERR_FG_BAD_VALUE;
      e.message = "No argument for Generic parameter " + std::string(key->name) + " found!";
      return e;
    }
    const char* value = equals + 1;
    const size_t k = static_cast<size_t>(key - kKeys);
    bool rejected = false;
    if (key->kind == Kind::Address) {
      rejected = !addressOf(value, e.address[k]);
    } else if (key->kind == Kind::Text) {
      rejected = *value == '\0';
      e.text[k] = value;
    } else {
      const uint32_t bits = static_cast<uint32_t>(integerOf(value));
      const uint32_t narrowed = key->width == 4 ? bits : bits & ((1u << (8 * key->width)) - 1);
      e.integer[k] = static_cast<int32_t>(narrowed);
      rejected = key->reject == Reject::Zero && narrowed == 0;
    }
    if (rejected) {
      e.result = H_ERR_FG_BAD_VALUE;
      e.message = "Error parsing " + std::string(key->name) + "!";
      return e;
    }
    e.given[k] = true;
  }
  return e;
}

template <typename T>
T memberAt(const KYVConfig& config, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&config) + offset, sizeof value);
  return value;
}

void checkMembers(const KYVConfig& config, const KYVConfig& initial, const Expected& e) {
  // Bytes no given entry writes keep what the library put there: the other
  // members, the rest of each slot and the four slots the module leaves.
  bool written[sizeof(KYVConfig)] = {};
  int64_t texts = 0;
  for (size_t k = 0; k < kKeyCount; ++k) {
    const Key& key = kKeys[k];
    if (!e.given[k]) continue;
    std::fill(written + key.offset, written + key.offset + key.width, true);
    if (key.kind == Kind::Address) {
      const auto* bytes = memberAt<const uint8_t*>(config, key.offset);
      FUZZ_CHECK(bytes != nullptr && hsBlockSize(bytes) == 4);
      FUZZ_CHECK(std::memcmp(bytes, e.address[k], 4) == 0);
      FUZZ_CHECK(memberAt<uint8_t>(config, key.offset + kLengthAfterPointer) == 4);
      written[key.offset + kLengthAfterPointer] = true;
    } else if (key.kind == Kind::Text) {
      const auto* text = memberAt<const char*>(config, key.offset);
      FUZZ_CHECK(text != nullptr && e.text[k] == text);
      ++texts;
    } else {
      uint32_t bits = 0;
      std::memcpy(&bits, reinterpret_cast<const uint8_t*>(&config) + key.offset, key.width);
      FUZZ_CHECK(bits == static_cast<uint32_t>(e.integer[k]));
    }
  }
  const auto* now = reinterpret_cast<const uint8_t*>(&config);
  const auto* before = reinterpret_cast<const uint8_t*>(&initial);
  for (size_t i = 0; i < sizeof(KYVConfig); ++i) {
    if (!written[i]) FUZZ_CHECK(now[i] == before[i]);
  }
  // Only the last copy of a text key given twice is kept.
  FUZZ_CHECK(hacq::liveTextCopies() == texts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    hsReset();
    hsSetEcho(0);
    return true;
  }();
  (void)quiet;
  hsClearMessages();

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
      values[i].value.l = texts[i].size() == 1 ? -1 : static_cast<int64_t>(texts[i].size());
    } else if (!texts[i].empty() && texts[i][0] == '\x02') {
      values[i].type = H_TYPE_DOUBLE;
      values[i].value.d = texts[i].size() == 1 ? -1.0 : 0.5;
    } else {
      values[i].type = H_TYPE_STRING;
      values[i].value.s = texts[i].c_str();
    }
  }
  const Expected expected = expect(values);

  auto* instance = new InstanceRecord{};
  instance->generic = values.data();
  instance->numGeneric = static_cast<int32_t>(values.size());

  const int64_t blocksBefore = hsLiveBlocks();
  const int64_t copiesBefore = hacq::liveTextCopies();
  KYVConfig initial;
  std::memset(&initial, 0x5c, sizeof initial);
  for (size_t offset : {size_t{0}, size_t{24}, size_t{48}, size_t{72}, size_t{104}, size_t{168},
                        size_t{184}, size_t{192}, size_t{280}}) {
    std::memset(reinterpret_cast<uint8_t*>(&initial) + offset, 0, sizeof(void*));
  }
  KYVConfig config = initial;
  const Herror result = hacq::parseGenericList(nullptr, instance, &config);

  FUZZ_CHECK(result == expected.result);
  if (result == H_MSG_OK) {
    FUZZ_CHECK(hsMessageCount() == 0);
    checkMembers(config, initial, expected);
    hacq::releaseConfigStrings(nullptr, &config, H_MSG_OK);
  } else {
    FUZZ_CHECK(hsMessageCount() == 1);
    FUZZ_CHECK(expected.message == hsLastMessage());
  }
  // Every address buffer and text copy is given back on every path.
  FUZZ_CHECK(hsLiveBlocks() == blocksBefore);
  FUZZ_CHECK(hacq::liveTextCopies() == copiesBefore);
  FUZZ_CHECK(hacq::liveTextCopies() == 0);
  delete instance;
  return 0;
}
