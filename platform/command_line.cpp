// The program's own arguments, in a file of its own: a library linking the
// path helper never imports the shell's DLL for it.
#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <shellapi.h>

namespace widepath {

std::vector<std::string> commandLine() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace widepath
#endif
