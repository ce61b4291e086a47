// Frames the camera dropped, counted from the device library's "Frame
// dropped" events as the module passes them on to the host. The events come
// on the library's own thread, so the count is atomic; one count per
// process (the host has one message observer).
#pragma once

#include <cstdint>

namespace tool {

// Zeroes the count and starts counting; later messages only.
void startDropCount();
// Events counted since the start.
int64_t droppedFrames();
// Stops counting (the count stays readable).
void stopDropCount();

// True when a message line of the module reports a dropped frame.
bool isDropMessage(const char* text);

}  // namespace tool
