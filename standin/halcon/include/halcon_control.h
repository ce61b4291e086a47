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

// Back to the state of a freshly loaded host: messages, traces, counters and
// failure plans cleared, cache figure 16, spy switch off, HDoLowError 1,
// HTraceMemory 0, image poisoning on. Live blocks are not freed.
HOST_API void hsReset(void);

// Messages printed through IOPrintErrorMessage, oldest first. Every message
// is also written to standard error unless hsSetEcho(0).
HOST_API int32_t hsMessageCount(void);
HOST_API const char* hsMessage(int32_t index);  // null when out of range
HOST_API const char* hsLastMessage(void);       // "" when none
HOST_API void hsClearMessages(void);
HOST_API void hsSetEcho(int32_t on);

// Call texts recorded by IOSpyProcCall, with their line and file.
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
// Make the nth call from now (1 = the next one) of a function fail with code.
// One plan per function; a later plan replaces an earlier one.
HOST_API void hsFailNthCall(int32_t function, int32_t n, Herror code);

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

// Releases an image created by HNewImage; its buffer goes back to a pool and
// is handed out again by a later HNewImage of the same size, as a host's
// allocator does.
HOST_API void hsFreeImage(HostImage* image);
// Fill new image buffers with 0xA5 (on by default), so that pixels the
// module leaves unwritten show up.
HOST_API void hsSetImagePoison(int32_t on);
// Bytes of the buffer of an image created by HNewImage, -1 when unknown.
HOST_API int64_t hsImageBytes(const HostImage* image);

// The figure HGVGet_CPUCache returns.
HOST_API void hsSetCPUCache(int64_t figure);

}  // extern "C"
