// Control interface of the host stand-in, for tests, tools and benchmarks.
// The module never includes this header.
#pragma once

#include "halcon_interface.h"

extern "C" {

// Functions of the host that allocate or create; used to count calls and to
// plan failures.
enum HsFunction : int32_t {
  HS_FN_XALLOC = 0,
  HS_FN_XALLOC_MEMCHECK = 1,
  HS_FN_XALLOC_LOCAL = 2,
  HS_FN_NEW_IMAGE = 3,
  HS_FN_FG_GET_DEFAULTS = 4,
  HS_FN_ACCESS_GL_VAR = 5,
  HS_FN_COUNT = 6,
};

// Result codes of the stand-in's own refusals. Allocation that the system
// refuses gives H_ERR_OUT_OF_MEMORY.
enum : Herror {
  HS_ERR_WRONG_IMAGE = 3513,     // unknown image type, negative size, no record
  HS_ERR_NO_LOCAL_BLOCK = 3570,  // HXFreeLocal of a pointer that is no live local block
  HS_ERR_NULL_ARGUMENT = 3571,   // a required pointer argument is null
};

// Back to the state of a freshly loaded host: messages, traces, counters and
// failure plans cleared, cache figure 16, spy switch off, HDoLowError 1,
// HTraceMemory 0, image poisoning on, no message observer. Live blocks are
// not freed.
HOST_API void hsReset(void);

// Messages printed through IOPrintErrorMessage, oldest first (the last 10000
// are kept). Every message is also written to standard error unless
// hsSetEcho(0). Texts stay valid until they are cleared or dropped.
HOST_API int32_t hsMessageCount(void);
HOST_API const char* hsMessage(int32_t index);  // null when out of range
HOST_API const char* hsLastMessage(void);       // "" when none
HOST_API void hsClearMessages(void);
HOST_API void hsSetEcho(int32_t on);
// Called with every message as it is printed, in print order, under the
// host's lock (so it must not call the host): lets a test check each of more
// messages than are kept. Null (as after hsReset) for none.
typedef void (*HsMessageObserver)(const char* text);
HOST_API void hsSetMessageObserver(HsMessageObserver observer);

// Call texts recorded by IOSpyProcCall, with their line and file (the last
// 10000 are kept).
HOST_API void hsSetSpySwitch(uint8_t on);
HOST_API int32_t hsTraceCount(void);
HOST_API const char* hsTraceText(int32_t index);
HOST_API int32_t hsTraceLine(int32_t index);
HOST_API const char* hsTraceFile(int32_t index);

// HProcessErr calls: how many, and the code and call text of the last one.
// By default HProcessErr returns the code it was given; hsSetProcessErrResult
// makes it return another (2 to make it hand the decision back).
HOST_API int32_t hsProcessErrCount(void);
HOST_API Herror hsLastProcessErrCode(void);
HOST_API const char* hsLastProcessErrCall(void);
HOST_API void hsSetProcessErrResult(Herror result);  // 0: return the given code

// Calls made of each function since the last reset.
HOST_API int64_t hsCallCount(int32_t function);
// Make the nth call from now (1 = the next one) of a function fail with code:
// it returns the code without allocating or creating anything and without
// writing its outputs. One plan per function; a later plan replaces an
// earlier one, n <= 0 cancels it. The calls before and after succeed. A plan
// with code 2 on an allocator plays a host that answers success without a
// block: the call allocates nothing and writes null into its output.
HOST_API void hsFailNthCall(int32_t function, int32_t n, Herror code);

// Make the nth call from now (1 = the next one) of a function throw
// std::bad_alloc instead of doing its work, as a host written in C++ whose
// allocation fails may let one escape into its caller. The function is an
// HsFunction or HS_FN_PRINT_ERROR_MESSAGE, which counts only for this plan
// (printing has no result to fail). One plan per function; a later plan
// replaces an earlier one, n <= 0 cancels it; hsReset cancels all.
enum : int32_t { HS_FN_PRINT_ERROR_MESSAGE = HS_FN_COUNT };
HOST_API void hsThrowOnNthCall(int32_t function, int32_t n);

// The variable number and mode of the last HAccessGlVar call, -1 when none.
HOST_API int32_t hsLastGlVarId(void);
HOST_API int32_t hsLastGlVarMode(void);

// Blocks handed out by HXAlloc, HXAllocMemCheck, HXAllocLocal and
// HFgGetDefaults that are not yet freed, and image buffers not yet freed.
HOST_API int64_t hsLiveBlocks(void);
HOST_API int64_t hsLiveImages(void);
// The host's own release of a block it owns (lists from HXAlloc or
// HXAllocMemCheck, lists from HFgGetDefaults, or local blocks at the end of
// an operator). Returns 0 when the pointer is no live block.
HOST_API int32_t hsFree(void* block);
// Releases every local block still live, as the host does when an operator
// returns.
HOST_API void hsFreeAllLocal(void);
// Size of a live block, -1 when none.
HOST_API int64_t hsBlockSize(const void* block);
// Which function allocated a live block (an HsFunction), -1 when none.
HOST_API int32_t hsBlockOrigin(const void* block);
// Source file and line a live block was allocated with (HXAllocMemCheck,
// HXAllocLocal): "" and -1 when none was given or the block is not live.
// The kind is HXAllocMemCheck's kind argument, 0 for the other allocators.
HOST_API const char* hsBlockFile(const void* block);
HOST_API int32_t hsBlockLine(const void* block);
HOST_API int32_t hsBlockKind(const void* block);

// Releases an image created by HNewImage; its buffer goes back to a pool and
// is handed out again by a later HNewImage of the same size, as a host's
// allocator does.
HOST_API void hsFreeImage(HostImage* image);
// Fill new image buffers and new blocks with 0xA5 (on by default), so that
// pixels or entries the module leaves unwritten show up.
HOST_API void hsSetImagePoison(int32_t on);
// Bits per pixel that HNewImage writes into new records of a type (-1: the
// type's own default, 8, 16 or 32), to play a host whose defaults differ.
HOST_API void hsSetImageBits(int32_t kind, int32_t bits);
// Bytes of the buffer of an image created by HNewImage, -1 when unknown.
HOST_API int64_t hsImageBytes(const HostImage* image);
// Creation number of a live image buffer (1 for the first HNewImage of the
// process, never reset), -1 when the record holds no live buffer; and the
// number of the last one created. Lets a caller find the images created
// during one call, as a host releases those of a failed operator.
HOST_API int64_t hsImageSerial(const HostImage* image);
HOST_API int64_t hsLastImageSerial(void);

// The figure HGVGet_CPUCache returns.
HOST_API void hsSetCPUCache(int64_t figure);

}  // extern "C"
