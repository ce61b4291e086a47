// The Generic list: 27 keys, each found as a case-sensitive substring of an
// entry, its value converted into one member of the configuration record.
#include "connection/generic.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "connection/conversions.h"
#include "connection/text_copy.h"
#include "device/diagnostics.h"
#include "host/module_state.h"

namespace hacq {

namespace {

enum class Conversion { Address, Integer8, Integer16, Integer32, Text };

// One Generic key and the member it fills. Exactly one member pointer is
// set, the one its conversion writes.
struct GenericKey {
  const char* name;
  Conversion conversion;
  bool zeroRejected;  // integers only: a zero (narrowed) value is an error
  uint8_t* KYVConfig::*address;
  uint8_t KYVConfig::*addressLength;
  uint8_t KYVConfig::*u8;
  uint16_t KYVConfig::*u16;
  uint32_t KYVConfig::*u32;
  char* KYVConfig::*text;
};

constexpr bool kRejectZero = true;
constexpr bool kAcceptAny = false;

constexpr GenericKey addressKey(const char* name, uint8_t* KYVConfig::*member,
                                uint8_t KYVConfig::*length) {
  return {name, Conversion::Address, false, member, length, nullptr, nullptr, nullptr, nullptr};
}
constexpr GenericKey int8Key(const char* name, uint8_t KYVConfig::*member, bool zeroRejected) {
  return {name,   Conversion::Integer8, zeroRejected, nullptr, nullptr, member, nullptr, nullptr,
          nullptr};
}
constexpr GenericKey int16Key(const char* name, uint16_t KYVConfig::*member, bool zeroRejected) {
  return {name,   Conversion::Integer16, zeroRejected, nullptr, nullptr, nullptr, member, nullptr,
          nullptr};
}
constexpr GenericKey int32Key(const char* name, uint32_t KYVConfig::*member, bool zeroRejected) {
  return {name,   Conversion::Integer32, zeroRejected, nullptr, nullptr, nullptr, nullptr, member,
          nullptr};
}
constexpr GenericKey textKey(const char* name, char* KYVConfig::*member) {
  return {name, Conversion::Text, false, nullptr, nullptr, nullptr, nullptr, nullptr, member};
}

// The order decides which key an entry belongs to: the first key that
// occurs anywhere in the entry wins.
constexpr std::array<GenericKey, 27> kGenericKeys = {{
    addressKey("udp_data_ip_addr", &KYVConfig::udpDataIpAddr, &KYVConfig::udpDataIpAddrLen),
    int16Key("udp_data_port", &KYVConfig::udpDataPort, kRejectZero),
    addressKey("udp_control_out_ip_addr", &KYVConfig::udpControlOutIpAddr,
               &KYVConfig::udpControlOutIpAddrLen),
    int16Key("udp_control_out_port", &KYVConfig::udpControlOutPort, kRejectZero),
    addressKey("udp_control_in_ip_addr", &KYVConfig::udpControlInIpAddr,
               &KYVConfig::udpControlInIpAddrLen),
    int16Key("udp_control_in_port", &KYVConfig::udpControlInPort, kRejectZero),
    addressKey("tcp_device_ip_addr", &KYVConfig::tcpDeviceIpAddr, &KYVConfig::tcpDeviceIpAddrLen),
    int16Key("tcp_data_port", &KYVConfig::tcpDataPort, kRejectZero),
    int16Key("tcp_control_port", &KYVConfig::tcpControlPort, kRejectZero),
    textKey("uart_port_name", &KYVConfig::uartPortName),
    int32Key("uart_baud_rate", &KYVConfig::uartBaudRate, kRejectZero),
    int8Key("uart_data_bits", &KYVConfig::uartDataBits, kRejectZero),
    int8Key("uart_stop_bits", &KYVConfig::uartStopBits, kAcceptAny),
    int8Key("uart_parity", &KYVConfig::uartParity, kAcceptAny),
    int8Key("uart_transmitter_addr", &KYVConfig::uartTransmitterAddr, kAcceptAny),
    int8Key("uart_receiver_addr", &KYVConfig::uartReceiverAddr, kAcceptAny),
    int32Key("device_type", &KYVConfig::deviceType, kRejectZero),
    textKey("pon", &KYVConfig::pon),
    int32Key("serial_number", &KYVConfig::serialNumber, kAcceptAny),
    textKey("calib_filename", &KYVConfig::calibFilename),
    textKey("z_factors_filename", &KYVConfig::zFactorsFilename),
    int32Key("frame_mode", &KYVConfig::frameMode, kAcceptAny),
    int8Key("verbosity", &KYVConfig::verbosity, kAcceptAny),
    int16Key("frame_queue_length", &KYVConfig::frameQueueLength, kAcceptAny),
    int32Key("frame_queue_mode", &KYVConfig::frameQueueMode, kAcceptAny),
    int16Key("average_window_length", &KYVConfig::averageWindowLength, kAcceptAny),
    textKey("velstream_filename", &KYVConfig::velstreamFilename),
}};

constexpr bool contains(const char* text, const char* part) {
  for (; *text != '\0'; ++text) {
    size_t i = 0;
    while (part[i] != '\0' && text[i] == part[i]) ++i;
    if (part[i] == '\0') return true;
  }
  return false;
}

// An entry key=value always finds its own key only while no key occurs
// inside a later one.
constexpr bool noKeyInsideALaterKey() {
  for (size_t i = 0; i < kGenericKeys.size(); ++i) {
    for (size_t j = i + 1; j < kGenericKeys.size(); ++j) {
      if (contains(kGenericKeys[j].name, kGenericKeys[i].name)) return false;
    }
  }
  return true;
}
static_assert(noKeyInsideALaterKey(), "a Generic key occurs inside a later key");

// The longest entry the no-key message quotes: with the format's own text
// and the terminator it fills errorMessage exactly.
constexpr size_t kMaxQuotedEntry = 999;
static_assert(kMaxQuotedEntry + sizeof("Wrong parameter input: !") == kMessageSize,
              "the quoted entry must fit the message buffer");

const GenericKey* findKey(const char* entry) {
  for (const GenericKey& key : kGenericKeys) {
    if (std::strstr(entry, key.name) != nullptr) return &key;
  }
  return nullptr;
}

bool isHostDefault(const HostValue& value) {
  return (value.type == H_TYPE_INT && value.value.l == -1) ||
         (value.type == H_TYPE_DOUBLE && value.value.d == -1.0);
}

// The per-key messages are fixed texts, one for each key; they are handed to
// the host without passing through errorMessage.
void printKeyMessage(const char* before, const char* key, const char* after) {
  if (!printAllowed()) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s%s%s", before, key, after);
  printFixed(text);
}

// Converts value into the key's member. False when the key rejects it; the
// record then still owns whatever an earlier entry stored.
bool applyValue(Hproc_handle proc_id, const GenericKey& key, const char* value, KYVConfig* config) {
  switch (key.conversion) {
    case Conversion::Address: {
      uint8_t* bytes = parseIpAddress(proc_id, value);
      if (bytes == nullptr) return false;
      uint8_t*& member = config->*key.address;
      if (member != nullptr) HXFreeLocal(proc_id, member, kSourceFile, __LINE__);
      member = bytes;
      config->*key.addressLength = 4;
      return true;
    }
    case Conversion::Text: {
      if (*value == '\0') return false;
      // An allocation that fails is answered as an unparsable value, as
      // the address keys answer a host buffer they cannot have.
      char* copy = copyText(value);
      if (copy == nullptr) return false;
      char*& member = config->*key.text;
      releaseText(member);
      member = copy;
      return true;
    }
    case Conversion::Integer8: {
      const auto narrowed = static_cast<uint8_t>(static_cast<uint32_t>(parseGenericInteger(value)));
      config->*key.u8 = narrowed;
      return !(key.zeroRejected && narrowed == 0);
    }
    case Conversion::Integer16: {
      const auto narrowed =
          static_cast<uint16_t>(static_cast<uint32_t>(parseGenericInteger(value)));
      config->*key.u16 = narrowed;
      return !(key.zeroRejected && narrowed == 0);
    }
    case Conversion::Integer32: {
      const auto narrowed = static_cast<uint32_t>(parseGenericInteger(value));
      config->*key.u32 = narrowed;
      return !(key.zeroRejected && narrowed == 0);
    }
  }
  return false;
}

// One entry of the list; 2 when it was applied or skipped.
Herror parseEntry(Hproc_handle proc_id, const HostValue& entry, KYVConfig* config) {
  if (entry.type != H_TYPE_STRING) {
    printFixed("Generic parameter accepts only string values!");
    return H_ERR_FG_WRONG_TYPE;
  }
  const char* text = entry.value.s;
  if (text == nullptr || *text == '\0') return H_MSG_OK;

  const GenericKey* key = findKey(text);
  if (key == nullptr) {
    // Composed even while printing is off: errorMessage keeps the last message.
    if (std::strlen(text) <= kMaxQuotedEntry) {
      composeAndPrint("Wrong parameter input: %s!", text);
    } else {
      placeAndPrint("Wrong parameter input for Generic!");
    }
    return H_ERR_FG_UNKNOWN_NAME;
  }

  // The value starts after the first "=" of the whole entry, which need not
  // be the one after the key.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    printKeyMessage("No argument for Generic parameter ", key->name, " found!");
    return H_ERR_FG_BAD_VALUE;
  }
  if (!applyValue(proc_id, *key, equals + 1, config)) {
    printKeyMessage("Error parsing ", key->name, "!");
    return H_ERR_FG_BAD_VALUE;
  }
  return H_MSG_OK;
}

}  // namespace

Herror parseGenericList(Hproc_handle proc_id, const InstanceRecord* instance, KYVConfig* config) {
  // A host that gives a count without values has given nothing to parse.
  if (instance->numGeneric < 1 || instance->generic == nullptr) return H_MSG_OK;
  if (instance->numGeneric == 1 && isHostDefault(instance->generic[0])) return H_MSG_OK;
  // The count and the array are read anew for every entry, as the host
  // record holds them.
  for (int32_t i = 0; i < instance->numGeneric; ++i) {
    const Herror result = parseEntry(proc_id, instance->generic[i], config);
    if (result != H_MSG_OK) return releaseConfigStrings(proc_id, config, result);
  }
  return H_MSG_OK;
}

Herror releaseConfigStrings(Hproc_handle proc_id, KYVConfig* config, Herror code) {
  if (config == nullptr) return code;
  for (uint8_t* address : {config->udpDataIpAddr, config->udpControlOutIpAddr,
                           config->udpControlInIpAddr, config->tcpDeviceIpAddr}) {
    if (address != nullptr) HXFreeLocal(proc_id, address, kSourceFile, __LINE__);
  }
  for (char* text : {config->uartPortName, config->pon, config->calibFilename,
                     config->zFactorsFilename, config->velstreamFilename}) {
    releaseText(text);
  }
  return code;
}

}  // namespace hacq
