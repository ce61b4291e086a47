// Files and folders the viewer creates for snapshots and recordings: a new
// name beside the others (kyvant-DATE-TIME, then -2, -3 ...), created
// exclusively, so nothing that exists is ever written over.
#pragma once

#include <string>

#include "outputs/output_file.h"

namespace view {

// Creates a new folder below `parent`; its path, or "" with *error set.
std::string newFolder(const std::string& parent, std::string* error);
// Creates a new output below `parent` ending in `suffix` (under its
// temporary name until committed); false with *error set.
bool newOutput(const std::string& parent, const std::string& suffix, tool::OutputFile* file,
               std::string* error);

}  // namespace view
