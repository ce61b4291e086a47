// The local time, for names and summaries a person reads.
#pragma once

#include <ctime>

namespace tool {

// Now, broken down in local time (each platform's thread-safe call).
std::tm localTimeNow();

}  // namespace tool
