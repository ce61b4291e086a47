// Control interface of the device-library stand-in, for tests, tools and
// benchmarks. The module never includes this header.
#pragma once

#include "kyvant_interface.h"

extern "C" {

// The 22 library functions, to script statuses and count calls.
enum KyvFunction : int32_t {
  KYV_FN_INIT_CONFIG = 0,
  KYV_FN_OPEN,
  KYV_FN_CLOSE,
  KYV_FN_GET_FRAME,
  KYV_FN_FREE_FRAME,
  KYV_FN_GET_DEVICE_INFO,
  KYV_FN_FREE_DEVICE_INFO,
  KYV_FN_IS_CONNECTED,
  KYV_FN_SET_FRAME_MODE,
  KYV_FN_SET_INTEGRATION_TIME,
  KYV_FN_GET_INTEGRATION_TIME,
  KYV_FN_SET_MODULATION_FREQUENCY,
  KYV_FN_GET_MODULATION_FREQUENCY,
  KYV_FN_SET_FRAME_RATE,
  KYV_FN_GET_FRAME_RATE,
  KYV_FN_SET_GLOBAL_OFFSET,
  KYV_FN_GET_GLOBAL_OFFSET,
  KYV_FN_READ_REGISTER,
  KYV_FN_WRITE_REGISTER,
  KYV_FN_SET_LIB_PARAM,
  KYV_FN_GET_LIB_PARAM,
  KYV_FN_STATUS_TO_STRING,
  KYV_FN_COUNT
};

// Closes every device still open (without events), forgets scripts,
// statuses, captures and counters, and restores the default init config and
// every knob below.
KYV_API void kyvReset(void);

// The next call of a function returns this status instead of doing its work
// (queued: several calls queue several statuses, consumed in order; answered
// before the handle is looked at). The release functions still release:
// KYVclose closes and clears the handle, KYVfreeFrame and KYVfreeDeviceInfo
// free. KYVisConnected answers the status's low 8 bits. A
// scripted status of KYVopen still stores a handle when store_handle is set,
// so that the statuses 1 and 2 can be played with a device behind them. For
// KYVgetFrame a scripted status of 1 or 2 still hands out the next frame when
// with_frame is set.
KYV_API void kyvPushStatus(int32_t function, KYVStatus status);
KYV_API void kyvPushOpenStatus(KYVStatus status, int32_t store_handle);
KYV_API void kyvPushFrameStatus(KYVStatus status, int32_t with_frame);
// The nth call from now (1 = the next one) of a function answers status as
// a pushed status does, flag standing for store_handle (KYVopen) or
// with_frame (KYVgetFrame); the calls before and after do their work. One
// plan per function; a later plan replaces an earlier one, n <= 0 cancels
// it. The call a plan picks answers the plan's status, not a pushed one.
KYV_API void kyvFailNthCall(int32_t function, int32_t n, KYVStatus status, int32_t flag);
// The next call of a function throws std::bad_alloc out of the library
// instead of doing its work (it is still counted), as a library built from
// C++ may let one escape into its caller: for tests of a caller's boundary.
// One throw per call of this; kyvReset cancels what is left.
KYV_API void kyvThrowOnNextCall(int32_t function);
// The same for the nth call from now (1 = the next one) of a function,
// once; n <= 0 cancels. One such plan per function, beside the throws above.
KYV_API void kyvThrowOnNthCall(int32_t function, int32_t n);
// KYVstatusToString fails (returns non-zero, writes nothing) while set.
KYV_API void kyvSetStatusTextFails(int32_t on);
// The text KYVstatusToString gives for a status: "" when the library knows no
// text (then it fails for that status).
KYV_API const char* kyvStatusText(KYVStatus status);

// Calls of a function since the last reset, and the size argument of the
// last KYVstatusToString call.
KYV_API int64_t kyvCallCount(int32_t function);
KYV_API int32_t kyvLastStatusTextSize(void);
// The handle and timeout of the last KYVgetFrame call.
KYV_API KYVHandle kyvLastFrameHandle(void);
KYV_API uint32_t kyvLastFrameTimeout(void);
// Frames handed out and not yet freed; device records likewise.
KYV_API int64_t kyvLiveFrames(void);
KYV_API int64_t kyvLiveDeviceInfos(void);
// Frames and device records handed out since the last reset, and releases
// (KYVfreeFrame, KYVfreeDeviceInfo) of a pointer the library did not hand
// out or has already taken back: with the call counts they show that every
// record came back exactly once.
KYV_API int64_t kyvFramesHandedOut(void);
KYV_API int64_t kyvDeviceInfosHandedOut(void);
KYV_API int64_t kyvRefusedReleases(void);
// While on, a KYVgetFrame or KYVgetDeviceInfo that fails (a status below 0
// or above 2) leaves a pointer the library never handed out in the caller's
// variable, as a library that writes before it fails may: a caller that
// releases it shows in kyvRefusedReleases. Off after a reset.
KYV_API void kyvLeavePointerOnFailure(int32_t on);

// The configuration KYVinitConfig writes: tests may change it to play a
// library whose defaults differ (for example a non-zero device type).
KYV_API KYVConfig* kyvInitDefaults(void);

// Deep copy of what the last KYVopen received, taken during the call, so it
// can be read after the module released the buffers.
struct KyvCapturedConfig {
  int32_t valid;  // a KYVopen happened since the reset
  KYVConfig raw;  // the record as received (pointers dangle later)
  uint8_t udpDataIpAddr[4];
  uint8_t udpControlOutIpAddr[4];
  uint8_t udpControlInIpAddr[4];
  uint8_t tcpDeviceIpAddr[4];
  char uartPortName[1024];
  char pon[1024];
  char calibFilename[1024];
  char zFactorsFilename[1024];
  char velstreamFilename[1024];
};
KYV_API const KyvCapturedConfig* kyvLastOpenConfig(void);

// Scripted frames: a channel as the test wants it delivered. The stand-in
// copies exactly `bytes` bytes from `data` into a buffer of that size (so an
// overread is caught by the sanitizers) and declares `dataLength` in the
// channel; null data with bytes 0 delivers a null data pointer.
struct KyvScriptChannel {
  uint32_t dataFormat;
  uint16_t width;
  uint16_t height;
  const void* data;
  uint32_t bytes;
  int32_t dataLength;
};
// Queue one frame for KYVgetFrame on this handle (null: on any handle).
// Scripted frames are served before the simulated camera's own, in order.
// A channel of data format KYV_SCRIPT_NULL_CHANNEL stands as a null entry
// in the frame's channel array, which the interface allows.
#define KYV_SCRIPT_NULL_CHANNEL 0xFFFFFFFFu
KYV_API void kyvPushFrame(KYVHandle handle, const KyvScriptChannel* channels, int32_t count);
// Queue a frame whose channel array is null while its count says `count`.
KYV_API void kyvPushFrameWithoutChannelArray(KYVHandle handle, int32_t count);
KYV_API int32_t kyvScriptedFramesLeft(void);

// State a device keeps, for checking what the module set.
struct KyvDeviceState {
  uint32_t deviceType;
  uint32_t frameMode;
  uint32_t integrationTime;
  uint32_t modulationFrequency;
  float frameRate;
  float globalOffset;
  uint8_t connected;
  int32_t firmware[3];
};
// 0 when the handle is no open device.
KYV_API int32_t kyvGetDeviceState(KYVHandle handle, KyvDeviceState* state);
KYV_API void kyvSetFirmware(KYVHandle handle, int32_t major, int32_t minor, int32_t patch);
KYV_API void kyvSetConnected(KYVHandle handle, uint8_t connected);
KYV_API uint32_t kyvRegister(KYVHandle handle, uint32_t address);
KYV_API float kyvLibParam(KYVHandle handle, int32_t number);
// Number of devices open in the library.
KYV_API int32_t kyvOpenDevices(void);

// Info events, through the callback the device was opened with: fired now on
// the calling thread, or `count` times from a thread of the library's own
// (kyvJoinEvents waits for all such threads).
KYV_API void kyvFireEvent(KYVHandle handle, KYVStatus status, const char* message);
KYV_API void kyvFireEventsAsync(KYVHandle handle, int32_t count, KYVStatus status,
                                const char* message);
KYV_API void kyvJoinEvents(void);
// Callbacks that were still running, or began, after KYVclose of their
// device had returned (none may: the caller may free what its callback
// uses as soon as the close returns).
KYV_API int64_t kyvLateEvents(void);

// A program that never calls this interface (a host program) gets devices
// that behave as a camera does: live cameras at their frame rate, streams
// at their recorded rate, both through the configured frame queue, settings
// judged against the advertised ranges, firmware 0.0.0; KYVANT_SIMULATION,
// read once as the library loads, changes them (see the README). The first
// call of any function of this interface puts today's test defaults in
// their place instead (kyvReset's), whatever the environment says; where
// KYVANT_SIMULATION is set, that first call is named on standard error
// ("Kyvant stand-in: kyvReset is a call of the control interface: ...").
//
// This call brings the host's defaults back for devices opened afterwards,
// changed by `text` in the format of KYVANT_SIMULATION (null: the
// variable's value now). Returns the number of entries not understood
// (each left out and named on standard error), -1 when nothing was taken.
KYV_API int32_t kyvUseSimulation(const char* text);

// The simulated camera's own acquisition thread: off by default in tests
// (frames are then rendered on demand in KYVgetFrame); on for the tool.
// Takes effect for devices opened afterwards; kyvReset turns it off.
KYV_API void kyvSetLiveAcquisition(int32_t on);

// Events for tests that need many of them on the library's own threads:
// every live camera opened afterwards also fires, from its acquisition
// thread, an event with this status every `intervalUs` microseconds between
// its frames (0: none, as after kyvReset). The message of a device's nth
// such event (n from 0) is "live event <n>: " followed by the letter
// 'a' + n % 26 up to `length` characters in all (cut when shorter);
// kyvLiveEventText writes it (cut to size - 1, terminated) and returns the
// characters written.
KYV_API void kyvSetLiveEvents(int32_t intervalUs, KYVStatus status, int32_t length);
KYV_API int32_t kyvLiveEventText(uint32_t number, int32_t length, char* text, int32_t size);

// The frame rate simulated cameras opened afterwards start with (40 after
// kyvReset; a rate not in (0, 1000] restores 40). A live camera makes its
// first frame at once and the next one period later.
KYV_API void kyvSetStartFrameRate(float rate);

// Simulated cameras opened afterwards deliver only the centred window of
// width x height pixels of each picture (cut to the picture's size; 0 for
// the whole picture, as after kyvReset), depth and colour channels alike;
// its pixels are those of the whole picture. Cheaper frames, for tests that
// run many cameras.
KYV_API void kyvSetFrameWindow(uint16_t width, uint16_t height);

// Settings checked as a camera checks them: integration time 0 to 20000 in
// steps of 100, frame rate up to 160 in steps of 1, global offset -30000 to
// 30000 in steps of 1, modulation frequency 5 MHz to 60 MHz in steps of
// 1 MHz (the ranges the module advertises); anything else is refused with
// KYV_ERR_INVALID_ARGUMENT and the setting kept. Off by default, so tests
// can drive any value through; on for the tool. For devices opened
// afterwards; kyvReset turns it off.
KYV_API void kyvSetRangeChecks(int32_t on);

// Frames waiting in a live device's queue (0 for other handles).
KYV_API int32_t kyvQueuedFrames(KYVHandle handle);

// Seed of the simulated camera's noise for devices opened afterwards (a
// device opened with a non-zero serialNumber uses that instead). The same
// seed, settings and frame number render the same bytes.
KYV_API void kyvSetSceneSeed(uint32_t seed);

// Renders `frames` frames of a simulated camera with default settings, the
// given frame mode (0-11) and frame rate, into a stream file that device
// type 15 plays back. KYV_ERR_INVALID_ARGUMENT for a null path, frames < 1
// or above 1000000, an unknown frame mode or a frame rate outside 0.01 to
// 1000; KYV_ERR_FILE when the file cannot be written (errno says why; a
// file that could be made keeps the whole frames written before the
// failure, under a header that announces them).
KYV_API KYVStatus kyvRecordStream(const char* path, uint32_t frameMode, int32_t frames,
                                  float frameRate);

// kyvRecordStream that its caller can stop: before each frame it calls
// stopAsked (when not null; it may read a flag a signal handler sets) and,
// when that answers not 0, ends the file with the frames written, under a
// header that announces them, and answers KYV_OK. *recorded (when not null) is set to the whole
// frames the file holds, also after a failed write.
KYV_API KYVStatus kyvRecordStreamUntil(const char* path, uint32_t frameMode, int32_t frames,
                                       float frameRate, int32_t (*stopAsked)(void),
                                       int32_t* recorded);

// What the simulated camera's channels show (KYVChannel::channelId).
enum : uint32_t {
  KYV_CHANNEL_DISTANCE = 1,   // U16, millimetres along the ray, 0 invalid
  KYV_CHANNEL_AMPLITUDE = 2,  // U16, 0-4095
  KYV_CHANNEL_FLAGS = 3,      // U32, KYV_FLAG_* bits
  KYV_CHANNEL_X = 4,          // S16, millimetres, right
  KYV_CHANNEL_Y = 5,          // S16, millimetres, down
  KYV_CHANNEL_Z = 6,          // S16, millimetres, forward
  KYV_CHANNEL_COLOUR = 7,     // RGB888 (bytes R, G, B) or RGB565 (see README)
  KYV_CHANNEL_PHASE0 = 8,     // S32 raw phase samples at 0, 90, 180, 270 degrees
  KYV_CHANNEL_PHASE1 = 9,
  KYV_CHANNEL_PHASE2 = 10,
  KYV_CHANNEL_PHASE3 = 11,
  KYV_CHANNEL_INTENSITY = 12,        // U8 grey value
  KYV_CHANNEL_AMBIENT = 13,          // U16 background light
  KYV_CHANNEL_DISTANCE_METRES = 14,  // F32, metres, 0 invalid
  KYV_CHANNEL_BALANCE = 15,          // F32 amplitude balance of the phase pairs
};

// Bits of the flags channel.
enum : uint32_t {
  KYV_FLAG_INVALID = 1u << 0,  // no distance (one of the causes below)
  KYV_FLAG_SATURATED = 1u << 1,
  KYV_FLAG_LOW_AMPLITUDE = 1u << 2,
  KYV_FLAG_WRAPPED = 1u << 3,  // beyond the unambiguous range
};

}  // extern "C"
