// The host's acquisition-interface ABI as this module is built against it:
// records, result codes, value type tags, and the host functions and
// variables the module imports. Written by us from what the module needs;
// every byte offset is the one of the host's 64-bit declaration and is
// pinned below with static_assert, so a drift breaks the build.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(HALCON_STANDIN_BUILD)
#define HOST_API __declspec(dllexport)
#else
#define HOST_API __declspec(dllimport)
#endif
#else
#define HOST_API __attribute__((visibility("default")))
#endif

extern "C" {

using Herror = int32_t;      // host result code; 2 is success
using Hproc_handle = void*;  // the host's procedure handle, opaque to the module

// Result codes. The host only knows numbers; the names say what the module
// means by them.
enum : Herror {
  H_MSG_OK = 2,
  H_ERR_FG_DEVICE = 5302,          // any other device-library failure
  H_ERR_FG_UNKNOWN_NAME = 5321,    // name or Generic entry not known
  H_ERR_FG_WRONG_TYPE = 5325,      // value of the wrong type
  H_ERR_FG_BAD_VALUE = 5326,       // value missing, unparsable, device type not accepted
  H_ERR_FG_LIST_LENGTH = 5330,     // information list of the wrong length
  H_ERR_FG_NOT_SUPPORTED = 5300,   // device status: not implemented
  H_ERR_FG_INVALID_HANDLE = 5303,  // device status: invalid handle
  H_ERR_FG_UNSUPPORTED = 5305,     // device status: unsupported
  H_ERR_FG_IO = 5306,              // device status: input/output failure
  H_ERR_FG_NOT_CONNECTED = 5311,   // device status: not connected
  H_ERR_FG_TIMEOUT = 5322,         // device status: timeout
  H_ERR_FG_FILE = 5327,            // device status: file error
  H_ERR_FG_NO_DEVICE = 5328,       // device status: no device found
  H_ERR_FG_BUSY = 5335,            // device status: busy
  H_ERR_OUT_OF_MEMORY = 6001,      // device status: out of memory
};

// Type tags of a HostValue.
enum : int32_t {
  H_TYPE_INT = 1,
  H_TYPE_DOUBLE = 2,
  H_TYPE_STRING = 4,
};

// Host image type codes, by pixel size: 1 byte (1), 2 bytes (512, 1024),
// 4 bytes (2, 4).
enum : int32_t {
  H_IMAGE_BYTE = 1,
  H_IMAGE_INT4 = 2,
  H_IMAGE_REAL = 4,
  H_IMAGE_INT2 = 512,
  H_IMAGE_UINT2 = 1024,
};

struct HostValue {
  union {
    int64_t l;
    double d;
    const char* s;
  } value;
  int32_t type;
  int32_t reserved;
};
static_assert(sizeof(HostValue) == 16, "HostValue is 16 bytes");
static_assert(offsetof(HostValue, value) == 0, "HostValue value at 0");
static_assert(offsetof(HostValue, type) == 8, "HostValue type tag at 8");

struct HostImage {
  int32_t kind;  // host type code the image was created with
  int32_t reserved0;
  void* pixel;  // pixel buffer, width x height pixels of the type
  uint8_t bitsPerPixel;
  uint8_t reserved1[3];
  int32_t width;
  int32_t height;
  int32_t reserved2;
  void* owner;  // host bookkeeping
  uint8_t reserved3[24];
};
static_assert(sizeof(HostImage) == 64, "HostImage is 64 bytes");
static_assert(offsetof(HostImage, pixel) == 8, "pixel buffer at 8");
static_assert(offsetof(HostImage, bitsPerPixel) == 16, "bits per pixel at 16");

struct InstanceRecord;
struct ClassRecord;

// The eleven operations the module registers.
using FGOpenRequestFn = InstanceRecord** (*)(Hproc_handle, InstanceRecord*);
using FGOpenFn = Herror (*)(Hproc_handle, InstanceRecord*);
using FGCloseFn = Herror (*)(Hproc_handle, InstanceRecord*);
using FGGrabFn = Herror (*)(Hproc_handle, InstanceRecord*, HostImage* images, int32_t* num);
using FGGrabStartAsyncFn = Herror (*)(Hproc_handle, InstanceRecord*, double maxDelay);
using FGGrabAsyncFn = Herror (*)(Hproc_handle, InstanceRecord*, double maxDelay, HostImage* images,
                                 int32_t* num);
using FGGrabDataFn = Herror (*)(Hproc_handle, InstanceRecord*, HostImage** image,
                                int32_t** numChannel, int32_t* numImage, void** region,
                                int32_t* numRegion, void** contour, int32_t* numContour,
                                void** data, int32_t* numData);
using FGGrabDataAsyncFn = Herror (*)(Hproc_handle, InstanceRecord*, double maxDelay,
                                     HostImage** image, int32_t** numChannel, int32_t* numImage,
                                     void** region, int32_t* numRegion, void** contour,
                                     int32_t* numContour, void** data, int32_t* numData);
using FGInfoFn = Herror (*)(Hproc_handle, int32_t query, const char** info, HostValue** values,
                            int32_t* numValues);
using FGSetParamFn = Herror (*)(Hproc_handle, InstanceRecord*, const char* name,
                                const HostValue* values, int32_t count);
using FGGetParamFn = Herror (*)(Hproc_handle, InstanceRecord*, const char* name, HostValue* values,
                                int32_t* count);

constexpr int FG_MAX_INST = 256;

struct ClassRecord {
  char name[1024];
  void* moduleHandle;
  int32_t interfaceVersion;
  int32_t reserved0;
  uint8_t available;
  uint8_t reserved1[3];
  int32_t numInstance;
  int32_t maxInstance;
  int32_t reserved2;
  InstanceRecord* instance[FG_MAX_INST];
  FGOpenRequestFn openRequest;
  FGOpenFn open;
  FGCloseFn close;
  FGGrabFn grab;
  FGGrabStartAsyncFn grabStartAsync;
  FGGrabAsyncFn grabAsync;
  FGGrabDataFn grabData;
  FGGrabDataAsyncFn grabDataAsync;
  FGInfoFn info;
  FGSetParamFn setParam;
  FGGetParamFn getParam;
  void* unusedSlots[7];
  // Opening defaults the host reports for its open operator.
  int32_t defaultInt1;
  int32_t defaultInt2;
  char defaultText1[1024];
  float defaultReal;
  uint8_t defaultFlag;
  char defaultText2[1024];
  char defaultText3[1024];
  uint8_t reserved3[3];
  int64_t defaultAllBits;
};
static_assert(offsetof(ClassRecord, interfaceVersion) == 1032, "version at 1032");
static_assert(offsetof(ClassRecord, available) == 1040, "availability at 1040");
static_assert(offsetof(ClassRecord, numInstance) == 1044, "instance count at 1044");
static_assert(offsetof(ClassRecord, maxInstance) == 1048, "instance limit at 1048");
static_assert(offsetof(ClassRecord, instance) == 1056, "instance table at 1056");
static_assert(offsetof(ClassRecord, openRequest) == 3104, "open request slot at 3104");
static_assert(offsetof(ClassRecord, open) == 3112, "open slot at 3112");
static_assert(offsetof(ClassRecord, close) == 3120, "close slot at 3120");
static_assert(offsetof(ClassRecord, grab) == 3128, "grab slot at 3128");
static_assert(offsetof(ClassRecord, grabStartAsync) == 3136, "start async slot at 3136");
static_assert(offsetof(ClassRecord, grabAsync) == 3144, "async grab slot at 3144");
static_assert(offsetof(ClassRecord, grabData) == 3152, "grab data slot at 3152");
static_assert(offsetof(ClassRecord, grabDataAsync) == 3160, "async grab data slot at 3160");
static_assert(offsetof(ClassRecord, info) == 3168, "info slot at 3168");
static_assert(offsetof(ClassRecord, setParam) == 3176, "set param slot at 3176");
static_assert(offsetof(ClassRecord, getParam) == 3184, "get param slot at 3184");
static_assert(offsetof(ClassRecord, unusedSlots) == 3192, "seven null entries from 3192");
static_assert(offsetof(ClassRecord, defaultInt1) == 3248, "default at 3248");
static_assert(offsetof(ClassRecord, defaultInt2) == 3252, "default at 3252");
static_assert(offsetof(ClassRecord, defaultText1) == 3256, "default text at 3256");
static_assert(offsetof(ClassRecord, defaultReal) == 4280, "default real at 4280");
static_assert(offsetof(ClassRecord, defaultFlag) == 4284, "default flag at 4284");
static_assert(offsetof(ClassRecord, defaultText2) == 4285, "default text at 4285");
static_assert(offsetof(ClassRecord, defaultText3) == 5309, "default text at 5309");
static_assert(offsetof(ClassRecord, defaultAllBits) == 6336, "8-byte default at 6336");
static_assert(sizeof(ClassRecord) == 6344, "ClassRecord size");

struct InstanceRecord {
  uint8_t hostReserved0[3128];
  HostValue* generic;  // the Generic values
  int32_t numGeneric;
  uint8_t hostReserved1[20];
  int32_t openState;  // host field the open sets to 5
  uint8_t openFlag;   // host flag the open sets to false
  uint8_t hostReserved2[11];
  void* context;  // the module's per-instance context
};
static_assert(offsetof(InstanceRecord, generic) == 3128, "Generic values at 3128");
static_assert(offsetof(InstanceRecord, numGeneric) == 3136, "Generic count at 3136");
static_assert(offsetof(InstanceRecord, openState) == 3160, "host field at 3160");
static_assert(offsetof(InstanceRecord, openFlag) == 3164, "host flag at 3164");
static_assert(offsetof(InstanceRecord, context) == 3176, "context pointer at 3176");
static_assert(sizeof(InstanceRecord) == 3184, "InstanceRecord size");

// The module's only export, called once after the host loaded the module.
using FGInitFn = Herror (*)(Hproc_handle, ClassRecord*);

// Host functions the module imports.
HOST_API void IOPrintErrorMessage(const char* text);
HOST_API Herror HXAlloc(Hproc_handle proc_id, size_t size, void** ptr);
HOST_API Herror HXAllocMemCheck(Hproc_handle proc_id, size_t size, const char* file, int32_t line,
                                int32_t kind, void** ptr);
HOST_API Herror HXAllocLocal(Hproc_handle proc_id, size_t size, const char* file, int32_t line,
                             void** ptr);
HOST_API Herror HXFreeLocal(Hproc_handle proc_id, void* ptr, const char* file, int32_t line);
HOST_API Herror HNewImage(Hproc_handle proc_id, HostImage* image, int32_t kind, int32_t width,
                          int32_t height);
HOST_API Herror HAccessGlVar(Hproc_handle proc_id, int32_t var, int32_t mode, void* value,
                             double real, const char* text, const char* key, int32_t index);
HOST_API Herror HFgGetDefaults(Hproc_handle proc_id, ClassRecord* fgClass, HostValue** values,
                               int32_t* numValues);
HOST_API int64_t HGVGet_CPUCache(int32_t which);
HOST_API uint8_t IOGetSpyProcCallSwitch(void);
HOST_API Herror IOSpyProcCall(const char* call, int32_t line, const char* file);
HOST_API Herror HProcessErr(const char* call, Herror code, int32_t line, const char* file);

// Host variables the module imports.
HOST_API extern int32_t HDoLowError;   // non-zero: messages may be printed
HOST_API extern uint8_t HTraceMemory;  // non-zero: lists come from HXAllocMemCheck

}  // extern "C"
