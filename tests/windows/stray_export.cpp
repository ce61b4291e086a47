// A DLL that breaks both rules the export and import check enforces: a
// second export, and the C++ runtime taken from its DLL. The check must
// reject it, or it could not catch the module doing the same.
#include <stdexcept>
#include <string>

extern "C" {
__declspec(dllexport) int FGInit(int value);
__declspec(dllexport) int hacqStray(void);
}

int FGInit(int value) {
  if (value < 0) throw std::runtime_error("negative: " + std::to_string(value));
  return value;
}

int hacqStray(void) {
  return 1;
}
