// Copies of Generic text values on the module's own heap. The configuration
// record owns them until the open releases it; a count of live copies lets
// tests prove that every path gives them back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hacq {

// A copy of text with its terminator, or null when no memory could be had.
char* copyText(const char* text);

// Gives a copy back; null is ignored.
void releaseText(char* copy);

// Copies handed out and not yet given back.
int64_t liveTextCopies();

// The allocator behind copyText: std::malloc unless a test puts in its own
// (which must return memory that std::free accepts, or null). Null restores
// std::malloc.
using TextAllocator = void* (*)(size_t size);
void setTextAllocator(TextAllocator allocator);

}  // namespace hacq
