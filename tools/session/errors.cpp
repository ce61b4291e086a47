/*
 * Turns the module's result codes into text and gathers what the module said, so that a failure is
 * reported in one place. A constant table feeds the lookup, the one-line description and both
 * listings, so a code added there appears in all of them. The messages live in the host's shared
 * list: a caller clears it before an operation, and reportFailure then takes and prints what has
 * collected since.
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
    {H_MSG_OK, "H_MSG_OK", "success", "module; device-library statuses 0 to 2"},
    {H_ERR_FG_NOT_SUPPORTED, "H_ERR_FG_NOT_SUPPORTED",
     "the device library reported that it does not implement the request",
     "device library: status -32764"},
    {H_ERR_FG_DEVICE, "H_ERR_FG_DEVICE",
     "a failure with no closer code: a device-library status the module does not know, an "
     "exception inside the module, or a host allocation that returned no memory",
     "module; device-library statuses above 2 or below -32758"},
    {H_ERR_FG_INVALID_HANDLE, "H_ERR_FG_INVALID_HANDLE",
     "the device library reported that it does not know the device handle",
     "device library: status -32759"},
    {H_ERR_FG_UNSUPPORTED, "H_ERR_FG_UNSUPPORTED",
     "the device library reported the device type or the operation as unsupported",
     "device library: status -32758"},
    {H_ERR_FG_IO, "H_ERR_FG_IO", "the device library reported an input or output failure",
     "device library: status -32762"},
    {H_ERR_FG_NOT_CONNECTED, "H_ERR_FG_NOT_CONNECTED",
     "the device library reported the device as not connected", "device library: status -32767"},
    {H_ERR_FG_UNKNOWN_NAME, "H_ERR_FG_UNKNOWN_NAME",
     "the name is not known here: a parameter that cannot be set or got this way, or a Generic "
     "entry that matches no key",
     "module"},
    {H_ERR_FG_TIMEOUT, "H_ERR_FG_TIMEOUT",
     "the device library reported a timeout; for a grab it had grab_timeout milliseconds",
     "device library: status -32766"},
    {H_ERR_FG_WRONG_TYPE, "H_ERR_FG_WRONG_TYPE",
     "the value has the wrong type (an integer for a floating-point parameter, or a Generic "
     "entry that is not a string)",
     "module"},
    {H_ERR_FG_BAD_VALUE, "H_ERR_FG_BAD_VALUE",
     "the value is missing or cannot be read (the module), or the device library reported an "
     "invalid argument",
     "module; device library: status -32768"},
    {H_ERR_FG_FILE, "H_ERR_FG_FILE", "the device library reported a file error",
     "device library: status -32760"},
    {H_ERR_FG_NO_DEVICE, "H_ERR_FG_NO_DEVICE",
     "the device library reported that no device answered; a host may also give it when it "
     "has no free instance",
     "device library: status -32763; host"},
    {H_ERR_FG_LIST_LENGTH, "H_ERR_FG_LIST_LENGTH",
     "an information list came out with the wrong length (a fault of the module)", "module"},
    {H_ERR_FG_BUSY, "H_ERR_FG_BUSY", "the device library reported that it is busy",
     "device library: status -32765"},
    {H_ERR_OUT_OF_MEMORY, "H_ERR_OUT_OF_MEMORY",
     "the device library reported that its memory ran out; the host gives it for its own",
     "device library: status -32761; host"},
};

}  // namespace

// Searches from the top, so with a code entered twice only the first row would be found. The
// pointer refers to the constant table and stays valid for the whole run.
const ResultCode* findResultCode(Herror code) {
  for (const ResultCode& entry : kCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// An unlisted code still yields usable text: 99999 becomes "99999 (unknown result code)".
std::string describeCode(Herror code) {
  const ResultCode* entry = findResultCode(code);
  std::string text = std::to_string(code) + " ";
  if (entry == nullptr) return text + "(unknown result code)";
  return text + entry->name + " (" + entry->meaning + ")";
}

// Table cells are inserted as they stand, so no name, meaning or source in kCodes may contain a
// vertical bar; it would start a new column.
std::string errorsMarkdown() {
  std::string text = "| code | name | meaning | given by |\n|---:|---|---|---|\n";
  for (const ResultCode& entry : kCodes) {
    text += "| " + std::to_string(entry.code) + " | `" + entry.name + "` | " + entry.meaning +
            " | " + entry.source + " |\n";
  }
  text +=
      "\nThe host receives the number. The names beside the numbers are this project's own, "
      "from its headers, for reading logs and sources; neither the host nor the maker's "
      "device library defines them, and a program compares the numbers. A meaning that "
      "says \"the device library reported\" is the module's translation of that "
      "device-library status; what makes the library report it is the library's to say "
      "(the stand-in's reasons are in its README). \"module\" means the module decides "
      "itself.\n";
  return text;
}

std::string errorsText() {
  std::string text;
  // With codes of at most five digits and names of at most 24 characters, a meaning may have 286
  // characters; a longer one would be cut off together with the newline.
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

// Ends every message with exactly one newline, whatever it came with: "a\r\n" and "a" both give
// "a\n". reportFailure depends on this.
std::string moduleMessages() {
  std::string text;
  const int32_t count = hsMessageCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* message = hsMessage(i);
    if (message == nullptr) continue;
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    text += line + "\n";
  }
  // Emptied only after the texts are copied. A second call therefore returns only what was said in
  // between.
  hsClearMessages();
  return text;
}

// Uses up the collected messages, so they are not shown again with a later failure. The fixed
// result lets a caller report and set its status in one statement, as runRecord does.
int reportFailure(const std::string& what, Herror code) {
  const std::string messages = moduleMessages();
  std::fprintf(stderr, "kyvant: %s failed: %s\n", what.c_str(), describeCode(code).c_str());
  if (!messages.empty()) {
    std::fprintf(stderr, "the module said:\n");
    size_t at = 0;
    // Relies on the newline at the end of the last line: without it find would return npos, end +
    // 1 would wrap to 0 and the loop would start over for ever. A message with a newline inside
    // becomes several indented lines.
    while (at < messages.size()) {
      const size_t end = messages.find('\n', at);
      std::fprintf(stderr, "  %s\n", messages.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
  return kExitFailed;
}

}  // namespace tool
