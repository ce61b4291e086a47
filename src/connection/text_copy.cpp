// Heap copies of Generic text values.
#include "connection/text_copy.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace hacq {

namespace {

void* defaultAllocate(size_t size) {
  return std::malloc(size);
}

std::atomic<TextAllocator> textAllocator{defaultAllocate};
std::atomic<int64_t> liveCopies{0};

}  // namespace

// The size counts the terminator, so "abc" asks for 4 bytes; a failed allocation returns before
// the live count rises.
char* copyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(textAllocator.load()(size));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, size);
  ++liveCopies;
  return copy;
}

// Null leaves before the decrement, so releasing a member that was never set keeps the count
// matched to copyText's successes.
void releaseText(char* copy) {
  if (copy == nullptr) return;
  std::free(copy);
  --liveCopies;
}

int64_t liveTextCopies() {
  return liveCopies.load();
}

void setTextAllocator(TextAllocator allocator) {
  // The stored pointer is never null, because copyText calls it unchecked.
  textAllocator.store(allocator != nullptr ? allocator : defaultAllocate);
}

}  // namespace hacq
