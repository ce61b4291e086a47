// Stream files looked at and rescued without a camera: what a file holds
// and whether it is whole, a copy of its whole frames with a header that
// says so, and a copy of a run of its frames.
#pragma once

#include <string>

namespace tool {

// Version, frame mode, rate, frames, channels, duration and whether the
// file is whole; exit 0 for a whole file, 1 for one that is cut short or
// damaged (described as far as it reads) or no stream at all.
int runStreamInfo(const std::string& path);

// Writes the whole frames of `path` (those before the file ends or the
// first damaged one) to `out` with a header that announces them.
int runStreamRepair(const std::string& path, const std::string& out);

// Writes frames `from` to `to` (counted from 0, both included) to `out`.
int runStreamCut(const std::string& path, long long from, long long to, const std::string& out);

}  // namespace tool
