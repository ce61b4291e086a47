// The Generic entries of an open: the module's 27 keys from its own table, which key an entry
// belongs to (by the module's own rule), the tool's defaults, and warnings where the module would
// read a value differently from what was typed.
#pragma once

#include <string>
#include <vector>

#include "acq_host.h"

namespace tool {

enum class Conversion { kAddress, kInteger, kText };

struct GenericKey {
  std::string key;   // "device_type"
  std::string help;  // the module's help string, "device_type=# (0: Any, ...)"
  Conversion conversion;
};

// The module's own table of keys (src/rules/generic_keys.h), in its order:
// names, help strings and kinds of value as the module has them.
std::vector<GenericKey> genericKeys();
// The key an entry belongs to: the first key, in the module's order, that
// occurs anywhere in the entry. -1 when none does.
int keyOfEntry(const std::vector<GenericKey>& keys, const std::string& entry);
// The entries as given, with device_type=1 (a simulated Ethernet camera
// where the stand-in is the device library) added when none of them sets a
// device type, so every command works on a machine without a camera.
std::vector<std::string> withDefaults(const std::vector<GenericKey>& keys,
                                      const std::vector<std::string>& entries);
// One line per entry the module would read other than typed: an integer
// value that starts with no digit (read as 0) or has text after its digits,
// an address with text after it or in another spelling.
std::vector<std::string> genericWarnings(const std::vector<GenericKey>& keys,
                                         const std::vector<std::string>& entries);
// True when the entries open a stream file for playback (device type 15).
bool playsStream(const std::vector<GenericKey>& keys, const std::vector<std::string>& entries);
// The frame mode an entry list asks for; -1 when none is given.
int frameModeOf(const std::vector<GenericKey>& keys, const std::vector<std::string>& entries);
// How the module reads an integer value (its own code: blanks, one sign,
// digits up to the first other character, clamped to 32 bits; 0 without a
// digit).
int32_t moduleInteger(const std::string& text, bool* hadDigit, bool* trailing);

// The reference of the 27 keys, from the module's help strings and from
// what the module answers to probe entries (opened against device type 2
// and closed again); the meaning column is the tool's own table.
std::string genericMarkdown(acq::Module* module);

}  // namespace tool
