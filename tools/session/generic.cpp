/*
 * Reads Generic entries ("key=value") the way the module does, so that the tool can warn about
 * entries the module would take differently from how they look. Keys come from the module's own
 * table in its order, and values go through the module's own integer and address readers, which
 * keeps both sides in step. keyOfEntry decides which key an entry belongs to, and the default, the
 * warnings and the queries for stream playback and frame mode build on it. genericMarkdown instead
 * opens the device with sample values and tabulates the answers.
 */
#include "generic.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "errors.h"
#include "generic_keys.h"
#include "generic_values.h"
#include "kyvant_interface.h"
#include "numbers.h"

namespace tool {

namespace {

// The kind of value a key takes, from the member its value goes to.
Conversion conversionOf(const hacq::Target& target) {
  // A target that is neither an address nor a text counts as an integer, so a new kind of member
  // needs its own test here.
  if (std::holds_alternative<hacq::AddressMember>(target)) return Conversion::kAddress;
  if (std::holds_alternative<hacq::TextMember>(target)) return Conversion::kText;
  return Conversion::kInteger;
}

const char* conversionName(Conversion conversion) {
  switch (conversion) {
    case Conversion::kAddress:
      return "IPv4 address";
    case Conversion::kInteger:
      return "integer";
    case Conversion::kText:
      return "text";
  }
  return "?";
}

// Cuts at the first equals sign, so "a=b=c" gives "b=c". "key" and "key=" both give an empty text,
// which is why the callers test for the sign first.
std::string valueOf(const std::string& entry) {
  const size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

// The names the help string offers for the numbers: "(0: Any, 1: Ethernet)"
// or, without numbers, "(CurrentConfig, DistAmp, ...)" counted from 0.
std::vector<std::pair<int, std::string>> namedValues(const std::string& help) {
  // Takes the text between the first opening and the last closing bracket. "(0: Any, 1: Ethernet)"
  // gives {0, Any} and {1, Ethernet}; a help text without such a pair gives an empty list.
  std::vector<std::pair<int, std::string>> names;
  const size_t open = help.find('(');
  const size_t close = help.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return names;
  const std::string list = help.substr(open + 1, close - open - 1);
  size_t at = 0;
  int index = 0;
  // Runs up to and including the end of the list, so an empty last item is still visited; at then
  // becomes size + 1 and the loop ends.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    const size_t colon = item.find(':');
    if (colon != std::string::npos) {
      std::string name = item.substr(colon + 1);
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      names.emplace_back(static_cast<int>(std::strtol(item.substr(0, colon).c_str(), nullptr, 10)),
                         name);
    } else if (!item.empty()) {
      names.emplace_back(index, item);
    }
    // Counts empty items too, so in "(A, , C)" the name C gets 2.
    ++index;
    at = end + 1;
  }
  return names;
}

// What the module stores from an address value (numbers below 256 only; it
// refuses larger ones and signs), and where its reading stopped.
bool moduleAddress(const std::string& text, unsigned parts[4], size_t* stop) {
  // The parts are filled in only when all the bytes were read; on false the caller must not use
  // them.
  uint8_t bytes[hacq::kAddressBytes];
  if (hacq::scanIpAddress(text.c_str(), bytes, stop) != hacq::kAddressBytes) return false;
  for (int i = 0; i < hacq::kAddressBytes; ++i) parts[i] = bytes[i];
  return true;
}

// What each key is for, as the device library documents its configuration;
// the module only passes the values on, so this table is the tool's own.
struct Meaning {
  const char* key;
  const char* text;
};
// The keys have to be spelled as in the module's table. One without a row here gets an empty
// meaning in the manual, with no error.
constexpr Meaning kMeanings[] = {
    {"udp_data_ip_addr", "address the camera sends its frames to (this host or a multicast group)"},
    {"udp_data_port", "UDP port the frames arrive on"},
    {"udp_control_out_ip_addr", "address control messages are sent to"},
    {"udp_control_out_port", "UDP port of outgoing control messages"},
    {"udp_control_in_ip_addr", "address control answers come from"},
    {"udp_control_in_port", "UDP port of incoming control answers"},
    {"tcp_device_ip_addr", "the camera's own address (Ethernet)"},
    {"tcp_data_port", "TCP data port of the camera"},
    {"tcp_control_port", "TCP control port of the camera"},
    {"uart_port_name", "serial port of a UART camera (COM3, /dev/ttyUSB0)"},
    {"uart_baud_rate", "serial baud rate"},
    {"uart_data_bits", "serial data bits"},
    {"uart_stop_bits", "serial stop bits: 0 none, 1 one, 2 two, 3 one and a half"},
    {"uart_parity", "serial parity: 0 none, 1 odd, 2 even, 3 mark, 4 space"},
    {"uart_transmitter_addr", "serial transmitter address"},
    {"uart_receiver_addr", "serial receiver address"},
    {"device_type", "how the camera is reached: 1 Ethernet, 2 USB, 3 UART, 15 stream file"},
    {"pon", "product order number of the wanted camera"},
    {"serial_number", "serial number of the wanted camera"},
    {"calib_filename", "calibration file the device library loads"},
    {"z_factors_filename", "z-factors file the device library loads"},
    {"frame_mode", "channels of each frame, by number (0-11)"},
    {"verbosity", "how much the device library reports"},
    {"frame_queue_length", "frames the device library keeps queued"},
    {"frame_queue_mode", "what a full queue drops: 0 all but the newest, 1 oldest, 2 newest"},
    {"average_window_length", "frames the device library averages"},
    {"velstream_filename", "stream file that device type 15 plays back"},
};

const char* meaningOf(const std::string& key) {
  for (const Meaning& m : kMeanings) {
    if (key == m.key) return m.text;
  }
  return "";
}

// Answer to one trial opening; the message stays empty when the device opened.
struct Probe {
  Herror code;
  std::string message;
};

// Opens with the entries and closes again; the module's first message line
// is what it said about the entry.
Probe probe(acq::Module* module, const std::vector<std::string>& entries) {
  clearModuleMessages();
  acq::Instance* instance = nullptr;
  Probe result;
  // Really opens the device, so it needs a loaded module. Clearing beforehand keeps messages of an
  // earlier trial out of this one.
  result.code = acq::openDevice(module, entries, &instance);
  // Goes by the instance rather than the code, so whatever was opened is closed before the next
  // trial.
  if (instance != nullptr) acq::closeDevice(module, instance);
  const std::string said = moduleMessages();
  if (result.code != H_MSG_OK) {
    // The last line is the refusal; event lines come before it.
    std::string last = said;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    // Without a newline the whole text is the message; "event\nrefusal" leaves "refusal".
    const size_t cut = last.rfind('\n');
    result.message = cut == std::string::npos ? last : last.substr(cut + 1);
  }
  return result;
}

// Escapes vertical bars, which would otherwise end the table cell early.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Keeps the module's order, which keyOfEntry needs to pick the same key as the module.
std::vector<GenericKey> genericKeys() {
  std::vector<GenericKey> keys;
  for (const hacq::GenericKey& key : hacq::kGenericKeys) {
    keys.push_back({key.name, key.help, conversionOf(key.target)});
  }
  return keys;
}

// Looks for each key anywhere in the entry, value included. When several occur, the one earliest
// in the list wins, not the one furthest left. Returns -1 when none occurs.
int keyOfEntry(const std::vector<GenericKey>& keys, const std::string& entry) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (entry.find(keys[i].key) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> withDefaults(const std::vector<GenericKey>& keys,
                                      const std::vector<std::string>& entries) {
  std::vector<std::string> out = entries;
  bool typed = false;
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(keys, entry);
    // An entry without an equals sign counts as well: it names the key, so no default is added and
    // the module gets to judge it.
    typed = typed || (k >= 0 && keys[static_cast<size_t>(k)].key == "device_type");
  }
  // Put in front, so the caller's entries keep their order behind it.
  if (!typed) out.insert(out.begin(), "device_type=" + std::to_string(KYV_DEVICE_ETHERNET));
  return out;
}

// Either pointer may be null. "12ab" gives 12 with trailing set; "abc" sets neither flag, so a
// caller has to look at hadDigit before trusting the absence of trailing text.
int32_t moduleInteger(const std::string& text, bool* hadDigit, bool* trailing) {
  const hacq::GenericInteger read = hacq::readGenericInteger(text.c_str());
  if (hadDigit != nullptr) *hadDigit = read.hadDigit;
  if (trailing != nullptr) *trailing = read.hadDigit && read.end < text.size();
  return read.value;
}

std::vector<std::string> genericWarnings(const std::vector<GenericKey>& keys,
                                         const std::vector<std::string>& entries) {
  std::vector<std::string> warnings;
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(keys, entry);
    // Entries with no known key or no equals sign get no warning here; the module refuses them
    // itself.
    if (k < 0 || entry.find('=') == std::string::npos) continue;
    const GenericKey& key = keys[static_cast<size_t>(k)];
    const std::string value = valueOf(entry);
    // The module tries the keys in its order anywhere in the entry, value
    // included: an earlier key inside the value takes the entry.
    const std::string typed = entry.substr(0, entry.find('='));
    // The name typed and the key picked differ. A warning is given only when the typed name is
    // itself a key, and the value checks are skipped either way, since they are meant for an entry
    // read under its own name.
    if (typed != key.key) {
      for (const GenericKey& other : keys) {
        if (other.key == typed) {
          warnings.push_back("Generic entry " + entry + ": the module reads it as key " + key.key +
                             ", not " + typed + ": \"" + key.key +
                             "\" occurs in it and is tried first; " + typed +
                             " gets nothing from it");
          break;
        }
      }
      continue;
    }
    if (key.conversion == Conversion::kInteger) {
      bool digit = false, trailing = false;
      const int32_t read = moduleInteger(value, &digit, &trailing);
      if (!digit) {
        std::string line = "Generic entry " + entry + ": \"" + value +
                           "\" starts with no digit; the module reads it as 0";
        // Offers the number when the value is one of the names in the help text: with "1:
        // Ethernet" there, device_type=Ethernet gets the hint device_type=1.
        for (const auto& named : namedValues(key.help)) {
          if (!value.empty() && sameName(value, named.second)) {
            line += " (for " + named.second + " give " + key.key + "=" +
                    std::to_string(named.first) + ")";
          }
        }
        warnings.push_back(line);
      } else if (trailing) {
        warnings.push_back("Generic entry " + entry + ": the module reads only the number, " +
                           std::to_string(read));
      }
    } else if (key.conversion == Conversion::kAddress) {
      unsigned parts[4];
      size_t stop = 0;
      if (!moduleAddress(value, parts, &stop)) continue;  // the module refuses it itself
      char read[20];
      std::snprintf(read, sizeof read, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
      if (value != read) {
        warnings.push_back("Generic entry " + entry + ": the module reads the address as " + read);
      }
    }
  }
  return warnings;
}

// The last device_type entry with a value decides. Without one the type stays -1 and the answer is
// false; the default of withDefaults counts only if the caller has added it.
bool playsStream(const std::vector<GenericKey>& keys, const std::vector<std::string>& entries) {
  int type = -1;
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(keys, entry);
    if (k >= 0 && keys[static_cast<size_t>(k)].key == "device_type" &&
        entry.find('=') != std::string::npos) {
      type = moduleInteger(valueOf(entry), nullptr, nullptr);
    }
  }
  return type == KYV_DEVICE_VELSTREAM;
}

// The last entry wins: frame_mode=1 followed by frame_mode=3 gives 3. -1 means no mode was asked
// for, which differs from mode 0.
int frameModeOf(const std::vector<GenericKey>& keys, const std::vector<std::string>& entries) {
  int mode = -1;
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(keys, entry);
    if (k >= 0 && keys[static_cast<size_t>(k)].key == "frame_mode" &&
        entry.find('=') != std::string::npos) {
      mode = moduleInteger(valueOf(entry), nullptr, nullptr);
    }
  }
  return mode;
}

// Builds the table from live answers: each key costs two or four trial openings, plus one for the
// entry without a value. The result therefore depends on the device library that is loaded, and
// messages collected before the call are lost.
std::string genericMarkdown(acq::Module* module) {
  const std::vector<GenericKey> keys = genericKeys();
  std::string text =
      "| # | entry | value | read as | values tried | refused, with the module's message | "
      "meaning |\n|---:|---|---|---|---|---|---|\n";
  std::string noArgument;
  for (size_t i = 0; i < keys.size(); ++i) {
    const GenericKey& key = keys[i];
    std::vector<std::string> tries;
    switch (key.conversion) {
      case Conversion::kInteger:
        tries = {"0", "256", "65536", "abc"};
        break;
      case Conversion::kAddress:
        tries = {"0", "1.2.3", "256.1.1.1", "10.0.0.2"};
        break;
      case Conversion::kText:
        tries = {"", "name.bin"};
        break;
    }
    // Each refused value with the module's own message for it: one key may
    // refuse different values for different reasons (device_type: 0 does
    // not parse, 256 is not a supported type).
    std::vector<std::pair<std::string, std::string>> refusals;  // message, values
    std::string tried;
    for (const std::string& value : tries) {
      // An empty value is shown as a word, since a pair of backquotes with nothing between them
      // would not be readable.
      const std::string shown = "`" + (value.empty() ? std::string("(empty)") : value) + "`";
      tried += (tried.empty() ? "" : ", ") + shown;
      std::vector<std::string> entries{key.key + "=" + value};
      // A device type that opens without conditions, unless the key is the
      // device type itself.
      if (key.key != "device_type") entries.push_back("device_type=2");
      const Probe answer = probe(module, entries);
      if (answer.code == H_MSG_OK) continue;
      // The code is part of the text compared below, so the same wording under two codes stays two
      // groups.
      const std::string message =
          "`" + cell(answer.message) + "` (" + std::to_string(answer.code) + ")";
      // A list searched in order rather than a map, so refusals appear in the order the values
      // were tried. Two values refused alike share one message, listed as "`0`, `1.2.3`: message".
      auto group = std::find_if(refusals.begin(), refusals.end(),
                                [&](const auto& r) { return r.first == message; });
      if (group == refusals.end()) {
        refusals.emplace_back(message, shown);
      } else {
        group->second += ", " + shown;
      }
    }
    std::string refused;
    for (const auto& [message, values] : refusals) {
      refused += (refused.empty() ? "" : "; ") + values + ": " + message;
    }
    // Runs for the first key only, because the code appended below leaves the text non-empty.
    // Replacing the key's name with KEY makes that one answer serve for all keys in the closing
    // paragraph.
    if (noArgument.empty()) {
      const Probe bare = probe(module, {key.key});
      noArgument = bare.message;
      const std::string own = key.key;
      const size_t at = noArgument.find(own);
      if (at != std::string::npos) noArgument.replace(at, own.size(), "KEY");
      noArgument += " (" + std::to_string(bare.code) + ")";
    }
    const size_t eq = key.help.find('=');
    text += "| " + std::to_string(i + 1) + " | `" + key.key + "` | `" +
            cell(key.help.substr(eq + 1)) + "` | " + conversionName(key.conversion) + " | " +
            tried + " | " + (refused.empty() ? "none" : refused) + " | " + meaningOf(key.key) +
            " |\n";
  }
  // This paragraph describes the trials above in words, so a change to the values tried or to the
  // added device_type=2 has to be made here too.
  text += "\nAn entry with no `=` is refused with `" + noArgument +
          "`, KEY being the entry's key. An entry in which no key occurs is refused with "
          "5321.\n\nThe values tried are the same few for every key of a kind, each as the only "
          "entry besides device_type=2; they are probes, not the limits of a key. A value that "
          "is not refused is passed on to the device library as read (an integer narrowed to "
          "the width of its field, see the manual). A refusal that begins with `KYVopen()` "
          "comes from the device library (here the stand-in, which may judge differently from "
          "the maker's library), after the module passed the value on; every other refusal is "
          "the module's own. The meaning column is the tool's own table; the module only "
          "passes the values on.\n";
  return text;
}

}  // namespace tool
