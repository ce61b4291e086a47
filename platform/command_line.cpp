// The program's own arguments and console, in a file of its own: a library
// linking the path helper never imports the shell's DLL for them.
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

namespace {

// Gives the console its code page back as the program ends.
struct ConsolePage {
  UINT page = 0;
  ~ConsolePage() {
    if (page != 0) SetConsoleOutputCP(page);
  }
};

}  // namespace

void consoleInUtf8() {
  static ConsolePage previous;
  // Only a console: output to a file or a pipe is bytes, UTF-8 already.
  const UINT page = GetConsoleOutputCP();
  if (previous.page != 0 || page == 0 || page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  previous.page = page;
}

}  // namespace widepath
#endif
