// The Generic list: 27 keys, each found as a case-sensitive substring of an
// entry, its value converted into one member of the configuration record.
#include "connection/generic.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <variant>

#include "connection/conversions.h"
#include "connection/text_copy.h"
#include "messages/message_texts.h"
#include "messages/messages.h"
#include "rules/generic_keys.h"
#include "state/device_context.h"

namespace hacq {

namespace {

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
static_assert(kMaxQuotedEntry + sizeof(msg::kGenericUnknownEntry) - sizeof("%s") + 1 ==
                  kMessageSize,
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
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void printKeyMessage(const char* format, ...) {
  if (!printAllowed()) return;
  char message[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  printFixed(message);
}

// Each store converts value into its member; false when the key rejects
// it, the record then still owning whatever an earlier entry stored.
bool store(Hproc_handle proc_id, const AddressMember& target, const char* value,
           KYVConfig* config) {
  uint8_t* bytes = parseIpAddress(proc_id, value);
  if (bytes == nullptr) return false;
  uint8_t*& member = config->*target.bytes;
  if (member != nullptr) HXFreeLocal(proc_id, member, kSourceFile, __LINE__);
  member = bytes;
  config->*target.length = 4;
  return true;
}

template <typename Integer>
bool store(Hproc_handle, const IntegerMember<Integer>& target, const char* value,
           KYVConfig* config) {
  const auto narrowed = static_cast<Integer>(static_cast<uint32_t>(parseGenericInteger(value)));
  config->*target.member = narrowed;
  return !(target.zeroRejected && narrowed == 0);
}

bool store(Hproc_handle, const TextMember& target, const char* value, KYVConfig* config) {
  if (*value == '\0') return false;
  // An allocation that fails is answered as an unparsable value, as the
  // address keys answer a host buffer they cannot have.
  char* copy = copyText(value);
  if (copy == nullptr) return false;
  char*& member = config->*target.member;
  releaseText(member);
  member = copy;
  return true;
}

bool applyValue(Hproc_handle proc_id, const GenericKey& key, const char* value, KYVConfig* config) {
  return std::visit([&](const auto& target) { return store(proc_id, target, value, config); },
                    key.target);
}

// One entry of the list; 2 when it was applied or skipped.
Herror parseEntry(Hproc_handle proc_id, const HostValue& entry, KYVConfig* config) {
  if (entry.type != H_TYPE_STRING) {
    printFixed(msg::kGenericNotString);
    return H_ERR_FG_WRONG_TYPE;
  }
  const char* text = entry.value.s;
  if (text == nullptr || *text == '\0') return H_MSG_OK;

  const GenericKey* key = findKey(text);
  if (key == nullptr) {
    // Composed even while printing is off: errorMessage keeps the last message.
    if (std::strlen(text) <= kMaxQuotedEntry) {
      composeAndPrint(msg::kGenericUnknownEntry, text);
    } else {
      composeAndPrint("%s", msg::kGenericUnknownLongEntry);
    }
    return H_ERR_FG_UNKNOWN_NAME;
  }

  // The value starts after the first "=" of the whole entry, which need not
  // be the one after the key.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    printKeyMessage(msg::kGenericNoArgument, key->name);
    return H_ERR_FG_BAD_VALUE;
  }
  if (!applyValue(proc_id, *key, equals + 1, config)) {
    printKeyMessage(msg::kGenericParseError, key->name);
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

// Every buffer the record can own is the member of an address or text key,
// so the key table says what to give back.
Herror releaseConfigStrings(Hproc_handle proc_id, KYVConfig* config, Herror code) {
  if (config == nullptr) return code;
  for (const GenericKey& key : kGenericKeys) {
    if (const auto* address = std::get_if<AddressMember>(&key.target)) {
      uint8_t*& bytes = config->*address->bytes;
      if (bytes != nullptr) HXFreeLocal(proc_id, bytes, kSourceFile, __LINE__);
      bytes = nullptr;
    } else if (const auto* text = std::get_if<TextMember>(&key.target)) {
      char*& copy = config->*text->member;
      releaseText(copy);
      copy = nullptr;
    }
  }
  return code;
}

}  // namespace hacq
