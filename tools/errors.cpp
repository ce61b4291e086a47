/*
 * Turns result codes into text and reports failed module calls on stderr. One static table serves
 * the single lookup as well as the markdown and plain listings, so a new row shows up in all of
 * them. The messages sit in a list on the host side that is shared between calls: callers clear it
 * before a call, and a failure report drains it afterwards.
 */
#include "errors.h"

#include <cstdio>
#include <string>

#include "halcon_control.h"

namespace tool {

namespace {

// Every code the module can give: its own, the device library's statuses as
// the module translates them, and the host's own codes that pass through.
constexpr ResultCode kCodes[] = {
    {H_MSG_OK, "H_MSG_OK", "success"},
    {H_ERR_FG_NOT_SUPPORTED, "H_ERR_FG_NOT_SUPPORTED",
     "the device library does not implement this operation"},
    {H_ERR_FG_DEVICE, "H_ERR_FG_DEVICE",
     "the device library failed with a status that has no closer code"},
    {H_ERR_FG_INVALID_HANDLE, "H_ERR_FG_INVALID_HANDLE",
     "the device library does not know this device (closed, or never opened)"},
    {H_ERR_FG_UNSUPPORTED, "H_ERR_FG_UNSUPPORTED",
     "the device library does not support this device type or operation"},
    {H_ERR_FG_IO, "H_ERR_FG_IO", "input or output with the device failed"},
    {H_ERR_FG_NOT_CONNECTED, "H_ERR_FG_NOT_CONNECTED",
     "the device is not connected (cable, power, or the connection was lost)"},
    {H_ERR_FG_UNKNOWN_NAME, "H_ERR_FG_UNKNOWN_NAME",
     "the name is not known here: a parameter that cannot be set or got this way, or a Generic "
     "entry that matches no key"},
    {H_ERR_FG_TIMEOUT, "H_ERR_FG_TIMEOUT", "no frame arrived within grab_timeout milliseconds"},
    {H_ERR_FG_WRONG_TYPE, "H_ERR_FG_WRONG_TYPE",
     "the value has the wrong type (an integer for a floating-point parameter, or a Generic "
     "entry that is not a string)"},
    {H_ERR_FG_BAD_VALUE, "H_ERR_FG_BAD_VALUE",
     "the value is missing, cannot be read, or the device refused it (out of range)"},
    {H_ERR_FG_FILE, "H_ERR_FG_FILE",
     "a file the device library needed could not be read or written (stream, calibration)"},
    {H_ERR_FG_NO_DEVICE, "H_ERR_FG_NO_DEVICE", "no device answered, or no free instance was left"},
    {H_ERR_FG_LIST_LENGTH, "H_ERR_FG_LIST_LENGTH",
     "an information list came out with the wrong length (a fault of the module)"},
    {H_ERR_FG_BUSY, "H_ERR_FG_BUSY", "the device is busy"},
    {H_ERR_OUT_OF_MEMORY, "H_ERR_OUT_OF_MEMORY",
     "memory ran out, in the host or in the device library"},
};

}  // namespace

// The pointer leads into the static table, so it stays valid for the whole run and is not to be
// freed. It is null for a code without a row, which callers have to check.
const ResultCode* findResultCode(Herror code) {
  for (const ResultCode& entry : kCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

std::string describeCode(Herror code) {
  const ResultCode* entry = findResultCode(code);
  std::string text = std::to_string(code) + " ";
  if (entry == nullptr) return text + "(unknown result code)";
  return text + entry->name + " (" + entry->meaning + ")";
}

// The meanings go into the cells unescaped, so a "|" in a table row's text would split its cell.
std::string errorsMarkdown() {
  std::string text = "| code | name | meaning |\n|---:|---|---|\n";
  for (const ResultCode& entry : kCodes) {
    text +=
        "| " + std::to_string(entry.code) + " | `" + entry.name + "` | " + entry.meaning + " |\n";
  }
  return text;
}

std::string errorsText() {
  std::string text;
  // snprintf cuts a longer line and its newline with it. The code, name column and spaces take 32
  // characters, which leaves 286 for a meaning beside the newline and the terminator.
  char line[320];
  for (const ResultCode& entry : kCodes) {
    std::snprintf(line, sizeof line, "%5d  %-24s %s\n", entry.code, entry.name, entry.meaning);
    text += line;
  }
  return text;
}

void clearModuleMessages() {
  hsSetEcho(0);
  hsClearMessages();
}

// Reading also empties the list, so a second call in a row returns an empty string. Each message
// is copied before the list is cleared.
std::string moduleMessages() {
  std::string text;
  const int32_t count = hsMessageCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* message = hsMessage(i);
    if (message == nullptr) continue;
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Trimming first and then adding one newline means that text which is not empty ends in a
    // newline; reportFailure() depends on that.
    text += line + "\n";
  }
  hsClearMessages();
  return text;
}

// Gives back kExitFailed in every case, so a caller can report and leave in one return statement.
int reportFailure(const std::string& what, Herror code) {
  const std::string messages = moduleMessages();
  std::fprintf(stderr, "kyvant: %s failed: %s\n", what.c_str(), describeCode(code).c_str());
  if (!messages.empty()) {
    std::fprintf(stderr, "the module said:\n");
    size_t at = 0;
    while (at < messages.size()) {
      // A newline is found each time because the text ends in one. Without it, end + 1 would wrap
      // to 0 and the loop would start over. For "a\nb\n", at goes 0, 2, 4 and stops at the size.
      const size_t end = messages.find('\n', at);
      std::fprintf(stderr, "  %s\n", messages.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
  return kExitFailed;
}

}  // namespace tool
