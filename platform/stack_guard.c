/* Stack cookies on Windows: the canary every function compiled with
 * -fstack-protector-strong checks, and what happens when one is found
 * overwritten. GCC's own library for them (libssp) seeds the canary through
 * ADVAPI32.dll, a DLL the module may not import; this seeds it as the
 * system compilers' runtime seeds theirs, from the process's and the
 * clock's values behind the randomised load address, before any protected
 * function runs. This file itself is compiled without the protector. */
#include <stdint.h>
#include <windows.h>

uintptr_t __stack_chk_guard = (uintptr_t)0x2B992DDFA23249D6ULL;

static uint64_t mixed(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

/* The first constructor of the binary: the runtime's start-up before it is
 * not protected, so no checked frame is live when the canary changes. */
__attribute__((constructor(101))) static void seedStackGuard(void) {
  LARGE_INTEGER counter;
  FILETIME now;
  QueryPerformanceCounter(&counter);
  GetSystemTimeAsFileTime(&now);
  uint64_t seed = (uint64_t)counter.QuadPart;
  seed ^= ((uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime) * 0x9E3779B97F4A7C15ULL;
  seed ^= (uint64_t)GetCurrentProcessId() << 32 ^ (uint64_t)GetCurrentThreadId();
  seed ^= GetTickCount64() << 20;
  seed ^= (uint64_t)(uintptr_t)&seed ^ (uint64_t)(uintptr_t)&__stack_chk_guard << 16;
  uintptr_t guard = (uintptr_t)mixed(seed);
  /* A zero byte first: a string copy that runs over stops at it. */
  __stack_chk_guard = guard & ~(uintptr_t)0xFF;
}

/* An overwritten canary: the stack can no longer be trusted, so nothing of
 * it is used; the process ends at once with the system's code for it. */
__attribute__((noreturn)) void __stack_chk_fail(void) {
  TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}
