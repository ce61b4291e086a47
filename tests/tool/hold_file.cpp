// Holds a file open as a viewer or a virus scanner does, letting others
// read and write it but not delete, rename or replace it, until told to
// let go:
//
//   tool_hold_file FILE READY RELEASE [exclusive]
//
// creates READY once FILE is open, and closes FILE and ends once RELEASE
// exists (or after two minutes, so no holder outlives its test). With
// "exclusive" no other program may even read FILE meanwhile.
#include <windows.h>

#include <string>

#include "wide_path.h"

namespace {

bool exists(const std::string& path) {
  return GetFileAttributesW(widepath::forSystem(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main() {
  const std::vector<std::string> args = widepath::commandLine();
  if (args.size() != 4 && !(args.size() == 5 && args[4] == "exclusive")) return 2;
  const DWORD share = args.size() == 5 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE held = CreateFileW(widepath::forSystem(args[1]).c_str(), GENERIC_READ, share,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  const HANDLE ready = CreateFileW(widepath::forSystem(args[2]).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  const ULONGLONG deadline = GetTickCount64() + 120000;
  while (!exists(args[3]) && GetTickCount64() < deadline) Sleep(10);
  CloseHandle(held);
  return 0;
}
