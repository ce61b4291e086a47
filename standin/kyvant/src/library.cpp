#include "library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kyv {

namespace {

constexpr char kSimulationVariable[] = "KYVANT_SIMULATION";
// A file the complaints about the variable are added to, for a host
// program that has no console (a GUI host's standard error goes nowhere).
constexpr char kLogVariable[] = "KYVANT_SIMULATION_LOG";

// One complaint: on standard error, in the log file when one is named, and
// on Windows to the debugger's output too (DebugView, a debugger).
void complain(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
#if defined(_WIN32)
  OutputDebugStringW(widepath::toWide(line + "\n").c_str());
#endif
#if defined(_WIN32)
  // The name as set, whatever the ANSI code page.
  const wchar_t* wide = _wgetenv(widepath::toWide(kLogVariable).c_str());
  const std::string log = wide != nullptr ? widepath::toUtf8(wide) : "";
#else
  const char* value = std::getenv(kLogVariable);
  const std::string log = value != nullptr ? value : "";
#endif
  if (log.empty()) return;
  if (std::FILE* file = widepath::openFile(log, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

Library* makeLibrary() {
  auto* lib = new Library;
  Simulation simulation = hostSimulation();
  std::vector<std::string> problems;
  applySimulationText(std::getenv(kSimulationVariable), simulation, problems);
  useSimulationLocked(*lib, simulation);
  for (const std::string& problem : problems) {
    complain(std::string("Kyvant stand-in: ") + kSimulationVariable + ": " + problem);
  }
  return lib;
}

// Made as the library is loaded, so the environment is read before any
// program code can call in, and only once.
[[maybe_unused]] const bool kMadeAtLoad = (library(), true);

}  // namespace

// Never destroyed: the library's own threads (acquisition, events) may still
// run while the process exits, as a real device library's do, and a joinable
// thread destroyed at exit would end the process.
Library& library() {
  static Library* instance = makeLibrary();
  return *instance;
}

void useSimulationLocked(Library& lib, const Simulation& simulation) {
  lib.simulation = simulation;
  auto& opens = lib.statuses[KYV_FN_OPEN];
  for (uint32_t i = 0; i < simulation.faults.refuseOpens; ++i) {
    opens.push_back({simulation.faults.refuseStatus, false});
  }
}

void takeControl(const char* function) {
  Library& lib = library();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.controlled) return;
    lib.controlled = true;
    lib.simulation = testSimulation();
    // Opens the environment had refused are the host's, not the test's.
    lib.statuses[KYV_FN_OPEN].clear();
  }
  const char* text = std::getenv(kSimulationVariable);
  if (text == nullptr || *text == '\0') return;
  // kyvUseSimulation itself brings a host program's defaults back.
  const bool bringsBack = std::strcmp(function, "kyvUseSimulation") == 0;
  complain(std::string("Kyvant stand-in: ") + function + " is a call of the control interface: " +
           (bringsBack ? "devices opened from now on get the defaults it names"
                       : "devices opened from now on get the test defaults, not "
                         "KYVANT_SIMULATION's (kyvUseSimulation brings them back)"));
}

KYVConfig factoryDefaults() {
  // Ports, serial settings and the frame mode carry what a camera fresh
  // from the factory uses. The device type and the frame queue stay 0 on
  // purpose: the module applies its own rules when they are 0.
  KYVConfig config{};
  config.udpDataPort = 45454;
  config.udpControlOutPort = 45455;
  config.udpControlInPort = 45456;
  config.tcpDataPort = 50660;
  config.tcpControlPort = 50661;
  config.uartBaudRate = 115200;
  config.uartDataBits = 8;
  config.uartStopBits = 1;
  config.frameMode = 1;
  return config;
}

std::optional<ScriptedStatus> enterCall(int32_t function) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.calls[static_cast<size_t>(function)];
  int32_t& throwAt = lib.throwAt[static_cast<size_t>(function)];
  if (throwAt > 0 && --throwAt == 0) throw PlannedThrow{};
  int32_t& throws = lib.throws[static_cast<size_t>(function)];
  if (throws > 0) {
    --throws;
    throw PlannedThrow{};
  }
  FailPlan& plan = lib.plans[static_cast<size_t>(function)];
  if (plan.remaining > 0 && --plan.remaining == 0) return plan.scripted;
  auto& queue = lib.statuses[static_cast<size_t>(function)];
  if (queue.empty()) return std::nullopt;
  const ScriptedStatus next = queue.front();
  queue.pop_front();
  return next;
}

std::shared_ptr<Device> findDevice(KYVHandle handle) {
  if (handle == nullptr) return nullptr;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  const auto it = lib.devices.find(handle);
  return it == lib.devices.end() ? nullptr : it->second;
}

void handOutLocked(KYVFrame* frame) {
  Library& lib = library();
  lib.liveFrames.insert(frame);
  ++lib.framesHandedOut;
}

void handOut(KYVFrame* frame) {
  std::lock_guard<std::mutex> lock(library().mutex);
  handOutLocked(frame);
}

void countLateEvent() {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.lateEvents;
}

}  // namespace kyv
