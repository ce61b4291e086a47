// The library's process-wide state: open devices, scripted statuses and
// frames, the captured configuration, counters and the knobs of the control
// interface. Everything here is guarded by one mutex, which is never held
// while a device's callback runs or a device's thread is joined.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "device.h"
#include "kyvant_control.h"
#include "simulation.h"
#include "stream_file.h"

namespace kyv {

struct ScriptedStatus {
  KYVStatus status;
  bool flag;  // KYVopen: store a handle; KYVgetFrame: hand out a frame
};

// The nth call from now of a function answers a status instead of its work.
struct FailPlan {
  int32_t remaining = 0;  // calls until the failing one; 0: no plan
  ScriptedStatus scripted{0, false};
};

struct ScriptedFrame {
  KYVHandle handle;  // null: any handle
  FramePtr frame;
};

// The configuration KYVinitConfig writes when nothing was changed.
KYVConfig factoryDefaults();

struct Library {
  std::mutex mutex;
  std::map<KYVHandle, std::shared_ptr<Device>> devices;
  uint64_t nextDeviceId = 1;
  std::array<std::deque<ScriptedStatus>, KYV_FN_COUNT> statuses;
  std::array<int64_t, KYV_FN_COUNT> calls{};
  std::array<FailPlan, KYV_FN_COUNT> plans{};
  std::array<int32_t, KYV_FN_COUNT> throws{};   // calls left that throw
  std::array<int32_t, KYV_FN_COUNT> throwAt{};  // calls until the one that throws; 0: none
  std::deque<ScriptedFrame> frames;
  std::set<KYVFrame*> liveFrames;
  std::set<KYVDeviceInfo*> liveInfos;
  int64_t framesHandedOut = 0;
  int64_t infosHandedOut = 0;
  int64_t refusedReleases = 0;  // pointers the library did not hand out, or took back
  KYVConfig defaults = factoryDefaults();
  KyvCapturedConfig captured{};
  bool statusTextFails = false;
  int32_t lastStatusTextSize = 0;
  KYVHandle lastFrameHandle = nullptr;
  uint32_t lastFrameTimeout = 0;
  // What devices opened from now on do. Until the first call of the control
  // interface it holds the host's defaults (a program that never calls it is
  // a host, not a test); that call puts the test defaults in their place.
  Simulation simulation;
  bool controlled = false;
  bool leavePointerOnFailure = false;  // a failed fetch or record call writes a stray pointer
  LiveEvents liveEvents;
  std::vector<std::thread> eventThreads;
  int64_t lateEvents = 0;  // callbacks that ran after their device's close returned
};

// Built at the first use, which the library makes as it is loaded: the
// host's defaults with the changes KYVANT_SIMULATION names, read then and
// only then (an entry not understood is named on standard error).
Library& library();

// Devices opened from now on behave as `simulation` says; the opens it
// refuses are queued as pushed statuses of KYVopen, behind any already
// queued. The caller holds the library's lock.
void useSimulationLocked(Library& lib, const Simulation& simulation);

// Every function of the control interface calls this first, with its
// name: the first such call in the process replaces the host's defaults by
// the test defaults, so a test gets what it always got, whatever the
// environment says. Where KYVANT_SIMULATION is set, that first call is
// named on standard error, so the variable is never set aside unseen.
void takeControl(const char* function);

// What enterCall throws for a planned throw: the API's guard lets it out
// as std::bad_alloc, where any other exception becomes a status.
struct PlannedThrow {};

// Counts a call of `function` and takes its scripted status, if any: the
// failure plan's when this is the call it picked, else the next pushed one.
// Throws PlannedThrow instead when a throw is planned for it. Takes the
// library's lock.
std::optional<ScriptedStatus> enterCall(int32_t function);

// The open device behind a handle, or null.
std::shared_ptr<Device> findDevice(KYVHandle handle);

// A frame leaves the library: it is counted until KYVfreeFrame. The caller
// holds the library's lock.
void handOutLocked(KYVFrame* frame);
void handOut(KYVFrame* frame);

// A callback ran (in part) after KYVclose of its device had returned.
void countLateEvent();

}  // namespace kyv
