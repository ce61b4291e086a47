// A program that crashes on a bad read while another thread is running, as
// a failing test in a multi-threaded suite does. Run through the test
// emulator it must count as failed: a crash reported as success would hide
// every crashing test of the Windows suite.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

int main(int argc, char** /*argv*/) {
  std::mutex mutex;
  std::condition_variable started;
  bool running = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    running = true;
    started.notify_one();
    started.wait(lock, [] { return false; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    started.wait(lock, [&] { return running; });
  }
  std::puts("reading through a null pointer");
  std::fflush(stdout);
  // Null for the usual single argument, computed so the compiler cannot
  // see it coming.
  volatile const int* bad = reinterpret_cast<const int*>(static_cast<uintptr_t>(argc - 1));
  const int value = *bad;
  waiter.join();
  return value;
}
