// A host that returns from main while the device library's thread is still
// firing info events into the module: the process runs its static
// destructors with that thread inside infoEvent. Nothing the event path of
// the module uses may be destroyed then; the program must end with status 0
// and, in the sanitizer builds, no report.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"

namespace {

// More events than the process can deliver before it has exited.
constexpr int kEvents = 100000000;

// The host's records stay reachable to the end, as in a host that simply
// exits: the leak check at exit is about the module, not about them.
acq::Module* module = nullptr;
acq::Instance* instance = nullptr;

int fail(const char* what) {
  std::fprintf(stderr, "exit test: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  hsSetEcho(0);
  std::string error;
  module = acq::loadModule("hAcqKyvant", &error);
  if (module == nullptr || module->initResult != H_MSG_OK) return fail(error.c_str());
  if (acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &instance) != H_MSG_OK) {
    return fail("open failed");
  }
  std::vector<HostImage> images;
  if (acq::grab(module, instance, &images) != H_MSG_OK) return fail("grab failed");
  acq::releaseImages(&images);

  hsClearMessages();
  kyvFireEventsAsync(kyvLastFrameHandle(), kEvents, KYV_WARNING, std::string(900, 'e').c_str());
  // Exit only once the events flow through the module.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hsMessageCount() < 1000) {
    if (std::chrono::steady_clock::now() > deadline) return fail("no events came");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // No close, no join: the host ends with the device still open.
  return 0;
}
