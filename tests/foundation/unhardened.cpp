// A library built the way the module must not be (see CMakeLists.txt): the
// check of the module's binary has to reject it for every reason at once.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int FGInit(char* out, int size);
extern "C" __attribute__((visibility("default"))) int hacqStray(void);

extern "C" int FGInit(char* out, int size) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", size);
  return std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// Built without position-independent code, the address of this counter is
// written into the code at load (a text relocation).
int hacqStrayCount;

extern "C" int hacqStray(void) {
  return ++hacqStrayCount;
}
