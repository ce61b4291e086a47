// A host program of another compiler: built by clang and linked by lld for
// the MinGW target (tests/windows/CMakeLists.txt), it knows the module only
// through the interface header. It loads the DLL by name, calls FGInit and
// then only the class record: open, grab, set, get and close, and frees the
// library again, several times over. It uses nothing of the build's own
// host: a second toolchain's view of the same ABI.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "halcon_interface.h"

namespace {

int failures = 0;

void check(bool ok, const char* what, long long detail = 0) {
  if (ok) return;
  std::fprintf(stderr, "clang host: %s (%lld)\n", what, detail);
  ++failures;
}

template <typename Fn>
Fn entry(HMODULE library, const char* name) {
  FARPROC address = GetProcAddress(library, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof address, "function pointers alike");
  std::memcpy(&fn, &address, sizeof fn);
  return fn;
}

char procToken;

HostValue text(const char* value) {
  HostValue v{};
  v.value.s = value;
  v.type = H_TYPE_STRING;
  return v;
}

// One whole cycle: load, register, open a simulated camera, grab, set and
// read back the frame rate, close, unload.
void cycle() {
  HMODULE module = LoadLibraryW(L"hAcqKyvant.dll");
  check(module != nullptr, "LoadLibraryW(hAcqKyvant.dll) failed", GetLastError());
  if (module == nullptr) return;
  const FGInitFn init = entry<FGInitFn>(module, "FGInit");
  check(init != nullptr, "no FGInit");
  if (init == nullptr) return;
  static ClassRecord record;
  std::memset(&record, 0, sizeof record);
  check(init(&procToken, &record) == H_MSG_OK, "FGInit did not answer 2");
  check(record.open != nullptr && record.grab != nullptr && record.setParam != nullptr &&
            record.getParam != nullptr && record.close != nullptr && record.openRequest != nullptr,
        "the class record lacks an operation");
  if (failures != 0) return;

  static InstanceRecord instance;
  std::memset(&instance, 0, sizeof instance);
  InstanceRecord** slot = record.openRequest(&procToken, &instance);
  check(slot != nullptr, "no instance slot");
  if (slot == nullptr) return;
  *slot = &instance;
  HostValue generic[] = {text("device_type=1"), text("frame_mode=1")};
  instance.generic = generic;
  instance.numGeneric = 2;
  const Herror opened = record.open(&procToken, &instance);
  check(opened == H_MSG_OK, "open failed", opened);
  if (opened != H_MSG_OK) return;

  HostValue rate{};
  rate.value.d = 20.0;
  rate.type = H_TYPE_DOUBLE;
  const Herror set = record.setParam(&procToken, &instance, "frame_rate", &rate, 1);
  check(set == H_MSG_OK, "set frame_rate failed", set);
  HostValue back[4] = {};
  int32_t count = 4;
  const Herror got = record.getParam(&procToken, &instance, "frame_rate", back, &count);
  check(got == H_MSG_OK && count >= 1 && back[0].type == H_TYPE_DOUBLE && back[0].value.d == 20.0,
        "frame_rate did not read back as 20", got);

  HostImage images[16] = {};
  int32_t num = 0;
  const Herror grabbed = record.grab(&procToken, &instance, images, &num);
  check(grabbed == H_MSG_OK, "grab failed", grabbed);
  check(num == 2, "a DistAmp frame is two images", num);
  bool lit = false;
  for (int32_t i = 0; i < num && i < 16; ++i) {
    check(images[i].width == 224 && images[i].height == 172, "image size", images[i].width);
    check(images[i].kind == H_IMAGE_UINT2 && images[i].pixel != nullptr, "image type",
          images[i].kind);
    if (images[i].pixel == nullptr) continue;
    const auto* pixels = static_cast<const uint16_t*>(images[i].pixel);
    for (int p = 0; p < images[i].width * images[i].height && !lit; ++p) lit = pixels[p] != 0;
  }
  check(lit, "the grabbed images are empty");
  // The host's images go back to the host.
  using FreeImage = void (*)(HostImage*);
  if (const auto release = entry<FreeImage>(GetModuleHandleW(L"halcon.dll"), "hsFreeImage")) {
    for (int32_t i = 0; i < num && i < 16; ++i) release(&images[i]);
  }

  const Herror closed = record.close(&procToken, &instance);
  check(closed == H_MSG_OK, "close failed", closed);
  *slot = nullptr;
  check(FreeLibrary(module) != 0, "FreeLibrary failed", GetLastError());
}

}  // namespace

int main() {
  constexpr int kCycles = 50;
  for (int round = 0; round < kCycles && failures == 0; ++round) cycle();
  // Printed only when every cycle was whole: the test looks for it.
  if (failures != 0) return 1;
  std::printf("clang host: %d cycles of load, open, grab, set, get, close and unload\n", kCycles);
  return 0;
}
