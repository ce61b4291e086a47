// One run of the tool against the module: the loaded module, the keys of
// its Generic list, the device library's extra functions, and the open
// instance, closed again when the session ends.
#pragma once

#include <string>
#include <vector>

#include "acq_host.h"
#include "device_extras.h"
#include "generic.h"

namespace tool {

struct Session {
  acq::Module* module = nullptr;
  acq::Instance* instance = nullptr;
  std::vector<GenericKey> keys;
  DeviceExtras extras;
  std::vector<std::string> generic;  // the entries opened with, defaults included
  // The user's grab_timeout in milliseconds while grabs are sliced, else -1.
  long long grabTimeout = -1;
  // Set by the first grab when the frames do not fit the frame mode asked
  // for: what they hold instead.
  std::string modeMismatch;
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();
};

// Loads the module and looks up the device library's extras; kExitOk or,
// with the reason printed, kExitFailed.
int loadModule(Session* session);
// Loads the module if needed, adds the tool's defaults to the entries,
// warns about entries the module reads other than typed, and opens.
int openSession(Session* session, const std::vector<std::string>& entries);
// Closes the open instance, if any; the result code of the close.
Herror closeSession(Session* session);

// A value as text, as the tool prints it: integers and reals as numbers,
// strings quoted.
std::string valueText(const HostValue& value);
std::string listText(const std::vector<HostValue>& values);

}  // namespace tool
