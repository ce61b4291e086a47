// Which files the process really loaded: the module found by its name and
// the device library the module brought in, as the system's loader holds
// them (a search path may make either another file than the one expected).
#pragma once

#include <string>

namespace tool {

// The file of a library loaded by the host's loader (dlopen / LoadLibrary
// handle); "" when the system does not say.
std::string loadedFileOf(void* library);
// The device library the module loaded; "" when none is loaded.
std::string deviceLibraryFile();

}  // namespace tool
