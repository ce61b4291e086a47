// The host's memory: global and local blocks, every live one tracked with
// its size and the function that handed it out, so tests can prove that
// nothing leaks.
#include <cstdlib>
#include <cstring>

#include "host_state.h"

using hs::hostMutex;
using hs::state;

namespace hs {

void* allocateBlock(size_t size, int32_t origin, const char* file, int32_t line, int32_t kind) {
  // A block of zero bytes is still a distinct pointer, as the host's is.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) return nullptr;
  if (state().settings.poison) std::memset(block, kPoisonByte, size);
  try {
    Block& entry = state().blocks[block];
    entry = Block{size, origin, kind, line, file != nullptr ? file : ""};
  } catch (...) {
    state().blocks.erase(block);
    std::free(block);
    return nullptr;
  }
  return block;
}

}  // namespace hs

namespace {

Herror allocate(int32_t function, size_t size, const char* file, int32_t line, int32_t kind,
                void** ptr) {
  std::lock_guard<std::mutex> lock(hostMutex());
  Herror planned = H_MSG_OK;
  if (hs::plannedFailure(function, &planned)) {
    // A planned success plays a host that answers 2 without a block.
    if (planned == H_MSG_OK && ptr != nullptr) *ptr = nullptr;
    return planned;
  }
  if (ptr == nullptr) return HS_ERR_NULL_ARGUMENT;
  void* block = hs::allocateBlock(size, function, file, line, kind);
  if (block == nullptr) return H_ERR_OUT_OF_MEMORY;
  *ptr = block;
  return H_MSG_OK;
}

// Caller holds the lock.
const hs::Block* liveBlock(const void* block) {
  const auto& blocks = state().blocks;
  const auto found = blocks.find(block);
  return found != blocks.end() ? &found->second : nullptr;
}

// Caller holds the lock.
void release(const void* block) {
  state().blocks.erase(block);
  std::free(const_cast<void*>(block));
}

}  // namespace

extern "C" {

HOST_API Herror HXAlloc(Hproc_handle /*proc_id*/, size_t size, void** ptr) {
  return allocate(HS_FN_XALLOC, size, nullptr, -1, 0, ptr);
}

HOST_API Herror HXAllocMemCheck(Hproc_handle /*proc_id*/, size_t size, const char* file,
                                int32_t line, int32_t kind, void** ptr) {
  return allocate(HS_FN_XALLOC_MEMCHECK, size, file, line, kind, ptr);
}

HOST_API Herror HXAllocLocal(Hproc_handle /*proc_id*/, size_t size, const char* file, int32_t line,
                             void** ptr) {
  return allocate(HS_FN_XALLOC_LOCAL, size, file, line, 0, ptr);
}

HOST_API Herror HXFreeLocal(Hproc_handle /*proc_id*/, void* ptr, const char* /*file*/,
                            int32_t /*line*/) {
  std::lock_guard<std::mutex> lock(hostMutex());
  // Only the host's own bookkeeping says what may be freed here: a foreign,
  // global or already freed pointer is refused, never touched.
  const hs::Block* block = liveBlock(ptr);
  if (block == nullptr || block->origin != HS_FN_XALLOC_LOCAL) return HS_ERR_NO_LOCAL_BLOCK;
  release(ptr);
  return H_MSG_OK;
}

HOST_API int64_t hsLiveBlocks(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return static_cast<int64_t>(state().blocks.size());
}

HOST_API int32_t hsFree(void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  if (liveBlock(block) == nullptr) return 0;
  release(block);
  return 1;
}

HOST_API void hsFreeAllLocal(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  auto& blocks = state().blocks;
  for (auto it = blocks.begin(); it != blocks.end();) {
    if (it->second.origin == HS_FN_XALLOC_LOCAL) {
      std::free(const_cast<void*>(it->first));
      it = blocks.erase(it);
    } else {
      ++it;
    }
  }
}

HOST_API int64_t hsBlockSize(const void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::Block* found = liveBlock(block);
  return found != nullptr ? static_cast<int64_t>(found->size) : -1;
}

HOST_API int32_t hsBlockOrigin(const void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::Block* found = liveBlock(block);
  return found != nullptr ? found->origin : -1;
}

HOST_API const char* hsBlockFile(const void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::Block* found = liveBlock(block);
  return found != nullptr ? found->file.c_str() : "";
}

HOST_API int32_t hsBlockLine(const void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::Block* found = liveBlock(block);
  return found != nullptr ? found->line : -1;
}

HOST_API int32_t hsBlockKind(const void* block) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const hs::Block* found = liveBlock(block);
  return found != nullptr ? found->kind : 0;
}

}  // extern "C"
