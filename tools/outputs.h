// What one grabbed frame is written as: every channel raw (its values
// exactly) and as a view for a person, the colour channel as one colour
// PNG, and an XYZ frame as a PLY point cloud with a preview.
#pragma once

#include <string>
#include <vector>

#include "channels.h"

namespace tool {

struct OutputOptions {
  std::string folder;
  bool ascii = false;  // PLY as text
};

// Writes the frame's files; false with the file that failed in *error.
// *files counts the files written.
bool writeFrame(const OutputOptions& options, int frame, const std::vector<Channel>& channels,
                int* files, std::string* error);

}  // namespace tool
