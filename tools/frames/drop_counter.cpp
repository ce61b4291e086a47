#include "drop_counter.h"

#include <atomic>
#include <cstring>

#include "halcon_control.h"

namespace tool {

namespace {

std::atomic<int64_t> drops{0};

// Runs under the host's own lock: it must not call the host.
extern "C" void countDrop(const char* text) {
  if (isDropMessage(text)) drops.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

bool isDropMessage(const char* text) {
  return text != nullptr && std::strstr(text, "Frame dropped") != nullptr;
}

void startDropCount() {
  drops.store(0);
  hsSetMessageObserver(countDrop);
}

int64_t droppedFrames() {
  return drops.load();
}

void stopDropCount() {
  hsSetMessageObserver(nullptr);
}

}  // namespace tool
