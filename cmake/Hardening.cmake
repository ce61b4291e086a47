# Hardening of the module, a library that runs inside a customer's vision
# program, and on Windows of every binary around it as well:
#   Linux (the module): stack canaries, control-flow protection and checked
#     string and memory calls in the code; every relocation resolved at load
#     and then made read-only, and no executable stack.
#   Windows (the module, the stand-ins, the tool, the tests): stack canaries
#     in the code, seeded by platform/stack_guard.c (linked into every
#     binary by hacq_static_runtime); a DLL that may be placed anywhere in
#     the 64-bit address space and whose data never runs. GCC and GNU ld for
#     this target give neither Control Flow Guard nor the CET flags, and the
#     checked string calls would need GCC's libssp DLL.
# The checks in tests/foundation/check_exports.cmake and
# tests/windows/check_pe.cmake read this back from the built binaries.

# The optimised configurations: _FORTIFY_SOURCE needs the optimiser, and
# the -O0 builds (debug and the sanitizers) would only warn about it.
set(HACQ_FORTIFIED_CONFIGS Release,RelWithDebInfo,MinSizeRel)

function(hacq_harden_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong -fcf-protection
    "$<$<CONFIG:${HACQ_FORTIFIED_CONFIGS}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endfunction()

function(hacq_harden_link target)
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
  else()
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now,-z,noexecstack)
  endif()
endfunction()
