// What one grabbed frame is written as: every channel raw (its values
// exactly) and as a view for a person, the colour channel as one colour
// PNG, and an XYZ frame as a PLY point cloud with a preview.
#pragma once

#include <string>
#include <vector>

#include "frames/channels.h"
#include "output_file.h"
#include "writer_pool.h"

namespace tool {

struct OutputOptions {
  std::string folder;
  bool ascii = false;                     // PLY as text
  Existing existing = Existing::kRefuse;  // kReplaceRegularFile: into a folder given --force
};

// Writes the frame's files under temporary names; the result pairs each
// with its final name, or says which file failed and why. Safe on several
// threads at once, for different frames.
JobFiles writeFrame(const OutputOptions& options, int frame, const std::vector<Channel>& channels);

}  // namespace tool
