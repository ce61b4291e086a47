// The module has two locks: the message lock, here, and the slots' lock,
// which lives in the slots with what it guards (state/slots.h). Their
// lifetime is decided here, once for both: they live as long as the
// module's image, and nothing destroys them at process exit, because a
// device thread may still be inside infoEvent while the process runs its
// static destructors; only the host's unload releases them.
#pragma once

#include <mutex>

namespace hacq {

// Composing errorMessage and printing it, for every writer (host threads and
// the device library's threads through infoEvent).
std::mutex& messageLock();

// Destroys the message lock and the slots' lock (state/slots.h), giving back what the thread
// library allocated for them. Only for the unload of the module by its host (the image is about to
// go, nothing may run in it any more); never at process exit, when device
// threads may still hold them.
void releaseModuleLocks();

}  // namespace hacq
