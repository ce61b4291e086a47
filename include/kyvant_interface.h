// The device library's ABI as this module is built against it: statuses,
// records and the 22 functions the module imports. Written by us from what
// the module needs; byte layouts are those of the library's 64-bit build and
// are pinned with static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(KYVANT_STANDIN_BUILD)
// Defined on Windows when KYVANT_STANDIN_BUILD is set, so the target that implements these
// functions can include this same header and export them, while every other Windows target takes
// the import branch.
#define KYV_API __declspec(dllexport)
#else
#define KYV_API __declspec(dllimport)
#endif
#else
// Default visibility keeps the symbols reachable from other modules even when a target is compiled
// with hidden visibility.
#define KYV_API __attribute__((visibility("default")))
#endif

extern "C" {

using KYVStatus = int32_t;
using KYVHandle = void*;  // one open device; opaque

enum : KYVStatus {
  // The sign separates the outcomes: 0, 1 and 2 are completions, every error below is negative. A
  // test for equality with KYV_OK alone would count a warning or a partial result as a failure.
  KYV_OK = 0,
  KYV_WARNING = 1,  // completed, with a warning
  KYV_PARTIAL = 2,  // completed in part
  // The specific errors run without a gap from -32768 to -32758; KYV_ERR_UNKNOWN at -1 stands
  // apart, so a range or table lookup over the block has to handle it separately.
  KYV_ERR_INVALID_ARGUMENT = -32768,
  KYV_ERR_NOT_CONNECTED = -32767,
  KYV_ERR_TIMEOUT = -32766,
  KYV_ERR_BUSY = -32765,
  KYV_ERR_NOT_IMPLEMENTED = -32764,
  KYV_ERR_NO_DEVICE = -32763,
  KYV_ERR_IO = -32762,
  KYV_ERR_OUT_OF_MEMORY = -32761,
  KYV_ERR_FILE = -32760,
  KYV_ERR_INVALID_HANDLE = -32759,
  KYV_ERR_UNSUPPORTED = -32758,
  KYV_ERR_UNKNOWN = -1,
};

// Device type codes.
enum : uint32_t {
  KYV_DEVICE_ANY = 0,
  KYV_DEVICE_ETHERNET = 1,
  KYV_DEVICE_USB = 2,
  KYV_DEVICE_UART = 3,
  // The codes jump from 3 to 15, so they cannot serve as indexes into a table of five entries.
  KYV_DEVICE_VELSTREAM = 15,
};

// Channel data formats: low nibble bytes per sample, high nibble kind.
enum : uint32_t {
  // For example 0x12 is kind 1 with 2 bytes per sample, and 0x22 has the same size but is signed.
  // Masking with 0x0F gives the size.
  KYV_FORMAT_U8 = 0x11,
  KYV_FORMAT_U16 = 0x12,
  KYV_FORMAT_U32 = 0x14,
  KYV_FORMAT_S16 = 0x22,
  KYV_FORMAT_S32 = 0x24,
  KYV_FORMAT_F32 = 0x34,
  // For the two colour formats the low nibble counts the bytes of a whole pixel, not of one
  // component: 2 for three packed fields, 3 for three separate bytes.
  KYV_FORMAT_RGB565 = 0x42,
  KYV_FORMAT_RGB888 = 0x43,
};

// Frame queue modes.
enum : uint32_t {
  KYV_QUEUE_DO_NOT_QUEUE = 0,
  KYV_QUEUE_DROP_OLDEST = 1,
  KYV_QUEUE_DROP_CURRENT = 2,
};

using KYVInfoEventFn = void (*)(KYVHandle handle, int32_t status, const char* message);

// Pads after the narrow members are spelled out so that each following member lands on its pinned
// offset. The record holds raw pointers, so copying it shares the addressed bytes and strings
// instead of duplicating them.
struct KYVConfig {
  // The four network addresses are byte arrays with their length in the next member; the char*
  // members further down carry no length.
  uint8_t* udpDataIpAddr;
  uint8_t udpDataIpAddrLen;
  uint8_t pad0[7];
  uint16_t udpDataPort;
  uint8_t pad1[6];
  uint8_t* udpControlOutIpAddr;
  uint8_t udpControlOutIpAddrLen;
  uint8_t pad2[7];
  uint16_t udpControlOutPort;
  uint8_t pad3[6];
  uint8_t* udpControlInIpAddr;
  uint8_t udpControlInIpAddrLen;
  uint8_t pad4[7];
  uint16_t udpControlInPort;
  uint8_t pad5[6];
  uint8_t* tcpDeviceIpAddr;
  uint8_t tcpDeviceIpAddrLen;
  uint8_t pad6[7];
  uint16_t tcpDataPort;
  uint8_t pad7[6];
  // Shares tcpDeviceIpAddr with the data port, whereas each UDP port has an address of its own.
  uint16_t tcpControlPort;
  uint8_t pad8[6];
  char* uartPortName;
  uint32_t uartBaudRate;
  uint8_t pad9[4];
  uint8_t uartDataBits;
  uint8_t pad10[7];
  uint8_t uartStopBits;
  uint8_t pad11[7];
  uint8_t uartParity;
  uint8_t pad12[7];
  uint8_t uartTransmitterAddr;
  uint8_t pad13[7];
  uint8_t uartReceiverAddr;
  uint8_t pad14[7];
  uint32_t deviceType;
  uint8_t pad15[4];
  char* pon;
  uint32_t serialNumber;
  uint8_t pad16[4];
  char* calibFilename;
  char* zFactorsFilename;
  uint64_t reserved200;
  uint32_t frameMode;
  uint8_t pad17[4];
  uint64_t reserved216;
  // A plain function pointer without a user-data argument: a receiver can tell devices apart only
  // by the handle it is given, and a capturing lambda cannot be stored here.
  KYVInfoEventFn infoEvent;
  uint8_t verbosity;
  uint8_t pad18[7];
  uint64_t reserved240;
  uint64_t reserved248;
  uint16_t frameQueueLength;
  uint8_t pad19[6];
  uint32_t frameQueueMode;
  uint8_t pad20[4];
  uint16_t averageWindowLength;
  uint8_t pad21[6];
  char* velstreamFilename;
};
// The last pointer starts at 280 and ends at 288, leaving no tail padding. A 32-bit build fails
// these checks because its pointers take 4 bytes.
static_assert(sizeof(KYVConfig) == 288, "KYVConfig is 288 bytes");
static_assert(offsetof(KYVConfig, udpDataIpAddr) == 0, "");
static_assert(offsetof(KYVConfig, udpDataIpAddrLen) == 8, "");
static_assert(offsetof(KYVConfig, udpDataPort) == 16, "");
static_assert(offsetof(KYVConfig, udpControlOutIpAddr) == 24, "");
static_assert(offsetof(KYVConfig, udpControlOutIpAddrLen) == 32, "");
static_assert(offsetof(KYVConfig, udpControlOutPort) == 40, "");
static_assert(offsetof(KYVConfig, udpControlInIpAddr) == 48, "");
static_assert(offsetof(KYVConfig, udpControlInIpAddrLen) == 56, "");
static_assert(offsetof(KYVConfig, udpControlInPort) == 64, "");
static_assert(offsetof(KYVConfig, tcpDeviceIpAddr) == 72, "");
static_assert(offsetof(KYVConfig, tcpDeviceIpAddrLen) == 80, "");
static_assert(offsetof(KYVConfig, tcpDataPort) == 88, "");
static_assert(offsetof(KYVConfig, tcpControlPort) == 96, "");
static_assert(offsetof(KYVConfig, uartPortName) == 104, "");
static_assert(offsetof(KYVConfig, uartBaudRate) == 112, "");
static_assert(offsetof(KYVConfig, uartDataBits) == 120, "");
static_assert(offsetof(KYVConfig, uartStopBits) == 128, "");
static_assert(offsetof(KYVConfig, uartParity) == 136, "");
static_assert(offsetof(KYVConfig, uartTransmitterAddr) == 144, "");
static_assert(offsetof(KYVConfig, uartReceiverAddr) == 152, "");
static_assert(offsetof(KYVConfig, deviceType) == 160, "");
static_assert(offsetof(KYVConfig, pon) == 168, "");
static_assert(offsetof(KYVConfig, serialNumber) == 176, "");
static_assert(offsetof(KYVConfig, calibFilename) == 184, "");
static_assert(offsetof(KYVConfig, zFactorsFilename) == 192, "");
static_assert(offsetof(KYVConfig, frameMode) == 208, "");
static_assert(offsetof(KYVConfig, infoEvent) == 224, "");
static_assert(offsetof(KYVConfig, verbosity) == 232, "");
static_assert(offsetof(KYVConfig, frameQueueLength) == 256, "");
static_assert(offsetof(KYVConfig, frameQueueMode) == 264, "");
static_assert(offsetof(KYVConfig, averageWindowLength) == 272, "");
static_assert(offsetof(KYVConfig, velstreamFilename) == 280, "");

// Size and length are independent: a 320 x 240 KYV_FORMAT_U16 channel needs 153600 bytes, but
// dataLength may say 150000. copyChannelPixels then copies 150000 and zeroes the other 3600.
struct KYVChannel {
  uint32_t channelId;  // what the channel shows (distance, amplitude, ...)
  uint16_t width;
  uint16_t height;
  uint32_t dataFormat;
  uint32_t integrationTime;
  uint64_t timestamp;
  void* data;
  // Signed, so it can be zero or negative; declaredBytes treats both, and a null data pointer, as
  // no bytes at all.
  int32_t dataLength;  // bytes at data
  uint32_t reserved;
};
static_assert(offsetof(KYVChannel, width) == 4, "");
static_assert(offsetof(KYVChannel, height) == 6, "");
static_assert(offsetof(KYVChannel, dataFormat) == 8, "");
static_assert(offsetof(KYVChannel, data) == 24, "");
static_assert(offsetof(KYVChannel, dataLength) == 32, "");
static_assert(sizeof(KYVChannel) == 40, "");

struct KYVFrame {
  uint64_t timestamp;
  uint32_t frameNumber;
  uint32_t frameMode;
  uint64_t reserved;
  // An array of channelCount pointers, not of records; imagesOfChannel accepts a null entry and
  // counts no images for it.
  KYVChannel** channels;
  uint8_t channelCount;
  uint8_t reserved1[7];
};
static_assert(offsetof(KYVFrame, channels) == 24, "");
static_assert(offsetof(KYVFrame, channelCount) == 32, "");
static_assert(sizeof(KYVFrame) == 40, "");

struct KYVDeviceInfo {
  uint32_t serialNumber;
  uint32_t deviceType;
  // Stored inline, unlike the pointer in KYVConfig; 4 + 4 + 12 bytes put firmwareMajor at 20
  // without padding.
  char pon[12];
  int32_t firmwareMajor;
  int32_t firmwareMinor;
  int32_t firmwarePatch;
  char name[32];
};
static_assert(offsetof(KYVDeviceInfo, firmwareMajor) == 20, "");
static_assert(offsetof(KYVDeviceInfo, firmwareMinor) == 24, "");
static_assert(offsetof(KYVDeviceInfo, firmwarePatch) == 28, "");

KYV_API KYVStatus KYVinitConfig(KYVConfig* config);
KYV_API KYVStatus KYVopen(KYVConfig* config, KYVHandle* handle);
// Takes the address of the handle, so it can change the caller's variable; other copies of the
// handle are not updated.
KYV_API KYVStatus KYVclose(KYVHandle* handle);
KYV_API KYVStatus KYVgetFrame(KYVHandle handle, KYVFrame** frame, uint32_t timeoutMs);
// Counterpart of KYVgetFrame, also taking the pointer's address. Channel records and their data
// are reached through the frame, so finish with them first.
KYV_API KYVStatus KYVfreeFrame(KYVFrame** frame);
KYV_API KYVStatus KYVgetDeviceInfo(KYVHandle handle, KYVDeviceInfo** info);
// Takes the pointer by value and returns no status, so the caller's variable still holds the old
// address afterwards.
KYV_API void KYVfreeDeviceInfo(KYVDeviceInfo* info);
// Returns a byte, not a KYVStatus, so zero here must not be read as KYV_OK.
KYV_API uint8_t KYVisConnected(KYVHandle handle);
KYV_API KYVStatus KYVsetFrameMode(KYVHandle handle, uint32_t frameMode);
KYV_API KYVStatus KYVsetIntegrationTime(KYVHandle handle, uint32_t value);
KYV_API KYVStatus KYVgetIntegrationTime(KYVHandle handle, uint32_t* value);
KYV_API KYVStatus KYVsetModulationFrequency(KYVHandle handle, uint32_t value);
KYV_API KYVStatus KYVgetModulationFrequency(KYVHandle handle, uint32_t* value);
KYV_API KYVStatus KYVsetFrameRate(KYVHandle handle, float value);
KYV_API KYVStatus KYVgetFrameRate(KYVHandle handle, float* value);
KYV_API KYVStatus KYVsetGlobalOffset(KYVHandle handle, float value);
KYV_API KYVStatus KYVgetGlobalOffset(KYVHandle handle, float* value);
KYV_API KYVStatus KYVreadRegister(KYVHandle handle, uint32_t address, uint32_t* values,
                                  int32_t flags);
KYV_API KYVStatus KYVwriteRegister(KYVHandle handle, uint32_t address, uint32_t* values,
                                   int32_t flags);
// Values travel as float, which represents every whole number exactly only up to 16777216.
KYV_API KYVStatus KYVsetLibParam(KYVHandle handle, int32_t number, float value);
KYV_API KYVStatus KYVgetLibParam(KYVHandle handle, int32_t number, float* value);
KYV_API KYVStatus KYVstatusToString(KYVStatus status, char* text, int32_t size);

}  // extern "C"
