#include "device_extras.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tool {

namespace {

#if defined(_WIN32)
void* loadedLibrary() {
  return reinterpret_cast<void*>(GetModuleHandleA("Kyvant.dll"));
}
void* symbol(void* library, const char* name) {
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
  void* address = nullptr;
  static_assert(sizeof address == sizeof entry, "function and data pointers alike");
  std::memcpy(&address, &entry, sizeof address);
  return address;
}
#else
void* loadedLibrary() {
  // Only the copy the module already loaded: no second library is brought in.
  return dlopen("libKyvant.so", RTLD_NOW | RTLD_NOLOAD);
}
void* symbol(void* library, const char* name) {
  return dlsym(library, name);
}
#endif

template <typename Fn>
void bind(void* library, const char* name, Fn* out) {
  void* address = symbol(library, name);
  static_assert(sizeof *out == sizeof address, "function and data pointers alike");
  std::memcpy(out, &address, sizeof *out);
}

}  // namespace

void preloadDeviceLibrary() {
#if !defined(_WIN32)
  // Kept loaded for the process: the module's own reference then resolves
  // to it by name.
  dlopen("libKyvant.so", RTLD_NOW | RTLD_GLOBAL);
#endif
}

DeviceExtras findDeviceExtras() {
  DeviceExtras extras;
  void* library = loadedLibrary();
  if (library == nullptr) return extras;
  extras.found = true;
  bind(library, "kyvUseSimulation", &extras.useSimulation);
  bind(library, "kyvRecordStreamUntil", &extras.recordStream);
  bind(library, "kyvStatusText", &extras.statusText);
  return extras;
}

}  // namespace tool
