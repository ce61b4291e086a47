// The page's files, embedded in the program at build time (the build turns
// each file into a byte array): the viewer's own HTML, CSS and JavaScript,
// and three.js with its orbit controls, so the page needs no network.
#pragma once

#include <cstddef>
#include <string_view>

namespace view {

struct Asset {
  const char* path;  // as requested: "/", "/assets/viewer.js" ...
  const char* type;  // Content-Type
  const unsigned char* data;
  size_t size;
};

// Null for a path that names no file.
const Asset* findAsset(std::string_view path);

}  // namespace view
