// A camera's set-up kept in a file: settings do not last from one command
// to the next (each command opens and closes the device), so --settings
// saves the readable and writable parameters after a run and --load sets
// them again after an open. JSON, one object of name to value.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace tool {

// Writes the file whole (a regular file there is replaced); false with the
// reason printed.
bool saveSettings(Session* session, const std::string& path);
// NAME=VALUE pairs from such a file, in its order; false with the reason
// printed.
bool loadSettings(const std::string& path, std::vector<std::string>* pairs);

}  // namespace tool
