// Texts of the library's statuses.
#pragma once

#include "kyvant_interface.h"

namespace kyv {

// The status's text, or null for a status the library does not know.
const char* statusText(KYVStatus status);

}  // namespace kyv
