#include "session.h"

#include <cstdio>
#include <filesystem>

#include "errors.h"
#include "numbers.h"
#include "wide_path.h"

namespace tool {

Session::~Session() {
  closeSession(this);
  if (module != nullptr) acq::unloadModule(module);
}

int loadModule(Session* session) {
  if (session->module != nullptr) return kExitOk;
  clearModuleMessages();
  preloadDeviceLibrary();
  std::string error;
  session->module = acq::loadModule("hAcqKyvant", &error);
  if (session->module == nullptr) {
    std::fprintf(stderr, "kyvant: %s\n", error.c_str());
    return kExitFailed;
  }
  session->keys = genericKeys();
  // Only looked up, never called here: the tool is a host program, and the
  // stand-in gives a program that never calls its control interface what a
  // camera gives (its pace, its recorded rate, KYVANT_SIMULATION).
  session->extras = findDeviceExtras();
  return kExitOk;
}

namespace {

// A stream file is read to its end by the device library: a named pipe
// that nobody writes would block the open for ever, a folder or a device
// reads as something else. Refused here, before the module is called; a
// missing file is left to the module, which says so itself.
bool streamFilesRegular(const std::vector<GenericKey>& keys,
                        const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(keys, entry);
    const size_t eq = entry.find('=');
    if (k < 0 || eq == std::string::npos ||
        keys[static_cast<size_t>(k)].key != "velstream_filename") {
      continue;
    }
    const std::string path = entry.substr(eq + 1);
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(widepath::fsPath(path), error);
    if (status.type() == std::filesystem::file_type::not_found ||
        status.type() == std::filesystem::file_type::regular) {
      continue;
    }
    const char* what = status.type() == std::filesystem::file_type::directory ? "a folder"
                       : status.type() == std::filesystem::file_type::fifo    ? "a named pipe"
                                                                           : "not a regular file";
    std::fprintf(stderr, "kyvant: the stream file %s is %s; a stream file must be a regular file\n",
                 path.c_str(), what);
    return false;
  }
  return true;
}

// An entry no key takes that names a parameter was most likely meant for
// --set (a second word after --set lands among the Generic entries).
void hintParameterEntries(Session* session) {
  acq::Info parameters;
  if (acq::info(session->module, 4, &parameters) != H_MSG_OK) return;
  for (const std::string& entry : session->generic) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || keyOfEntry(session->keys, entry) >= 0) continue;
    for (const std::string& name : parameters.strings) {
      if (sameName(name, entry.substr(0, eq))) {
        std::fprintf(stderr,
                     "kyvant: %s is no Generic entry but a parameter setting: give it as --set "
                     "%s (one setting a --set)\n",
                     entry.c_str(), entry.c_str());
        break;
      }
    }
  }
}

}  // namespace

int openSession(Session* session, const std::vector<std::string>& entries) {
  if (loadModule(session) != kExitOk) return kExitFailed;
  session->generic = withDefaults(session->keys, entries);
  if (!streamFilesRegular(session->keys, session->generic)) return kExitFailed;
  for (const std::string& line : genericWarnings(session->keys, session->generic)) {
    std::fprintf(stderr, "kyvant: warning: %s\n", line.c_str());
  }
  clearModuleMessages();
  const Herror code = acq::openDevice(session->module, session->generic, &session->instance);
  if (code != H_MSG_OK) {
    session->instance = nullptr;
    std::string what = "open with";
    for (const std::string& entry : session->generic) what += " " + entry;
    const int status = reportFailure(what, code);
    if (code == H_ERR_FG_UNKNOWN_NAME) hintParameterEntries(session);
    return status;
  }
  // The device library's warnings at open (a stream file cut short plays
  // only its whole frames) are shown; its other messages are not news.
  const std::string messages = moduleMessages();
  for (size_t at = messages.find("Stream file "); at != std::string::npos;
       at = messages.find("Stream file ", at + 1)) {
    const size_t end = messages.find('\n', at);
    std::fprintf(stderr, "kyvant: warning: %s\n", messages.substr(at, end - at).c_str());
  }
  clearModuleMessages();
  return kExitOk;
}

Herror closeSession(Session* session) {
  if (session->instance == nullptr) return H_MSG_OK;
  const Herror code = acq::closeDevice(session->module, session->instance);
  session->instance = nullptr;
  return code;
}

std::string valueText(const HostValue& v) {
  char text[64];
  switch (v.type) {
    case H_TYPE_INT:
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.value.l));
      return text;
    case H_TYPE_DOUBLE:
      std::snprintf(text, sizeof text, "%.9g", v.value.d);
      return text;
    case H_TYPE_STRING:
      return std::string("\"") + (v.value.s != nullptr ? v.value.s : "") + "\"";
    default:
      return "?";
  }
}

std::string listText(const std::vector<HostValue>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ", ";
    text += valueText(values[i]);
  }
  return text;
}

}  // namespace tool
