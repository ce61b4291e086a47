/*
 * Serialises arrays and points into an already created output: a hand-built header first, then the
 * values as one block of memory, or line by line for text point clouds. Each write is chained on
 * the success of the one before, so the first failure makes the result false.
 */
#include "raw_files.h"

#include <cstdio>
#include <cstring>

namespace tool {

namespace {

// Looks at the first byte in memory of a 16-bit 1, which is 1 only where the low byte comes first.
bool littleEndianHost() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

}  // namespace

bool writeNpy(OutputFile& file, const char* descr, int rows, int columns, int depth,
              const void* data, size_t bytes) {
  char dict[160];
  if (depth > 1) {
    std::snprintf(dict, sizeof dict,
                  "{'descr': '%s', 'fortran_order': False, 'shape': (%d, %d, %d), }", descr, rows,
                  columns, depth);
  } else {
    std::snprintf(dict, sizeof dict, "{'descr': '%s', 'fortran_order': False, 'shape': (%d, %d), }",
                  descr, rows, columns);
  }
  // Magic, version 1.0, a 16-bit header length; the header padded with
  // blanks to a multiple of 64 bytes and ended by a newline.
  std::string header = dict;
  // The 10 fixed bytes and the newline count towards the multiple: a 63-character dict gives 74,
  // so 54 blanks are added and the file's data starts at byte 128. The outer modulo adds nothing
  // when the total already fits.
  const size_t total = 10 + header.size() + 1;
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  uint8_t head[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
  head[8] = static_cast<uint8_t>(header.size() & 0xFF);
  head[9] = static_cast<uint8_t>(header.size() >> 8);
  return file.write(head, sizeof head) && file.write(header.data(), header.size()) &&
         file.write(data, bytes);
}

bool writePly(OutputFile& file, const std::vector<Point>& points, bool ascii) {
  std::FILE* f = file.stream();
  if (f == nullptr) return false;
  // Binary points are written straight from memory, so a big-endian host falls back to text.
  const char* format = ascii || !littleEndianHost() ? "ascii" : "binary_little_endian";
  bool ok = std::fprintf(f,
                         "ply\nformat %s 1.0\ncomment units: millimetres\n"
                         "comment axes: x right, y down, z forward from the camera\n"
                         "element vertex %zu\nproperty float x\nproperty float y\n"
                         "property float z\nend_header\n",
                         format, points.size()) > 0;
  if (std::strcmp(format, "ascii") == 0) {
    for (const Point& p : points) {
      ok = ok && std::fprintf(f, "%g %g %g\n", static_cast<double>(p.x), static_cast<double>(p.y),
                              static_cast<double>(p.z)) > 0;
    }
  } else {
    static_assert(sizeof(Point) == 12, "three packed floats");
    ok = ok && file.write(points.data(), points.size() * sizeof(Point));
  }
  return ok;
}

}  // namespace tool
