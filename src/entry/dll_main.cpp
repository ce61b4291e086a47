// The Windows module's unload routine. The C++ runtime and the thread
// library are linked into the DLL, and both keep memory for the life of the
// process that they never give back on their own: a host that frees the
// interface and loads it again would lose it on every cycle. When the host
// frees the module, that memory goes back; at process exit nothing is done,
// since the process is going anyway and device threads may have been cut
// off holding the module's locks.
#include <windows.h>

#include "state/module_locks.h"

namespace __gnu_cxx {
// The C++ runtime's release of its emergency exception buffer.
void __freeres() noexcept;
}  // namespace __gnu_cxx

// The loader's entry, called through the C runtime's start-up; not exported.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
  // reserved is null when FreeLibrary unloads the module, non-null at exit.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    hacq::releaseModuleLocks();
    __gnu_cxx::__freeres();
  }
  return TRUE;
}
