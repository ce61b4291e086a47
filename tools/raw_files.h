// Files that hold a channel's values exactly: NumPy arrays (any type) and
// PLY point clouds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render.h"

namespace tool {

// descr is NumPy's type text ("<u2", "<i4", "<f4", "|u1"); shape rows,
// columns and, when depth > 1, depth. False when not written completely.
bool writeNpy(const std::string& path, const char* descr, int rows, int columns, int depth,
              const void* data, size_t bytes);

// Float coordinates in millimetres, binary little-endian or ASCII, with a
// units comment.
bool writePly(const std::string& path, const std::vector<Point>& points, bool ascii);

}  // namespace tool
