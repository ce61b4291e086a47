// Files that hold a channel's values exactly: NumPy arrays (any type) and
// PLY point clouds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"
#include "render.h"

namespace tool {

// Both into a created output; false when not written completely (the
// output's failure() says why).
// descr is NumPy's type text ("<u2", "<i4", "<f4", "|u1"); shape rows,
// columns and, when depth > 1, depth.
bool writeNpy(OutputFile& file, const char* descr, int rows, int columns, int depth,
              const void* data, size_t bytes);

// Float coordinates in millimetres, binary little-endian or ASCII, with a
// units comment.
bool writePly(OutputFile& file, const std::vector<Point>& points, bool ascii);

}  // namespace tool
