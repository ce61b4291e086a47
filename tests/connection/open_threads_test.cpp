// Requests, opens and closes from several host threads, made through the
// acquisition host's operators on the module linked into the test, so that
// the module's open count can be read: no two threads are ever given the
// same slot, every device the library opened is closed again, and the
// count ends where it began.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "connection/open_close.h"
#include "entry/entries.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "state/device_context.h"
#include "state/slots.h"

namespace {

class OpenThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    record = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
    module.record = record.get();
  }

  // The class-record entry index the host was given for an instance.
  ptrdiff_t slotOf(const acq::Instance* instance) const {
    return instance->entry - record->instance;
  }

  // A request made on a thread of its own, as a second host thread does.
  acq::Instance* requestOnAnotherThread() {
    acq::Instance* instance = nullptr;
    std::thread([&] { instance = acq::requestInstance(&module); }).join();
    return instance;
  }

  std::unique_ptr<ClassRecord> record;
  acq::Module module;
};

const std::vector<HostValue> kUsbCamera = {acq::stringValue("device_type=2")};

// Eight threads, each opening and closing its own camera; every eighth open
// of each thread fails on its device type, so holds are also given up by
// failed opens. Unserialised, two threads were handed one slot and the
// second open overwrote the first device's handle, which was never closed.
TEST_F(OpenThreads, NoTwoThreadsShareASlotAndEveryDeviceIsClosed) {
  constexpr int kThreads = 8;
  constexpr int kOpens = 400;
  std::array<std::atomic<int>, FG_MAX_INST> owner;
  for (auto& slot : owner) slot.store(-1);
  std::atomic<int> shared{0};
  std::atomic<int> unexpected{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::vector<std::string> camera = {"device_type=2",
                                               "serial_number=" + std::to_string(100 + t)};
      const std::vector<std::string> refused = {"device_type=4"};
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kOpens; ++i) {
        acq::Instance* instance = nullptr;
        if (i % 8 == 7) {
          if (acq::openDevice(&module, refused, &instance) != H_ERR_FG_BAD_VALUE) ++unexpected;
          continue;
        }
        if (acq::openDevice(&module, camera, &instance) != H_MSG_OK) {
          ++unexpected;
          continue;
        }
        std::atomic<int>& slot = owner[static_cast<size_t>(slotOf(instance))];
        int nobody = -1;
        const bool mine = slot.compare_exchange_strong(nobody, t);
        if (!mine) ++shared;
        // Given up before the close: the slot is not free until the library
        // has cleared its handle.
        if (mine) slot.store(-1);
        if (acq::closeDevice(&module, instance) != H_MSG_OK) ++unexpected;
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(shared.load(), 0) << "opens handed a slot another thread held";
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(kyvOpenDevices(), 0) << "devices whose handle was overwritten";
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), kThreads * (kOpens - kOpens / 8));
  EXPECT_EQ(kyvCallCount(KYV_FN_CLOSE), kyvCallCount(KYV_FN_OPEN));
  EXPECT_EQ(hacq::moduleSlots().openCount(), 0);
  EXPECT_EQ(record->numInstance, 0);
}

TEST_F(OpenThreads, ASlotHandedToOneThreadIsNotHandedToAnother) {
  acq::Instance* first = acq::requestInstance(&module);
  acq::Instance* second = requestOnAnotherThread();
  ASSERT_NE(first->entry, nullptr);
  ASSERT_NE(second->entry, nullptr);
  EXPECT_EQ(slotOf(first), 0);
  EXPECT_EQ(slotOf(second), 1);
  EXPECT_NE(first->record->context, second->record->context);
  // Both open, each on its own slot.
  ASSERT_EQ(acq::openInstance(&module, second, kUsbCamera), H_MSG_OK);
  ASSERT_EQ(acq::openInstance(&module, first, kUsbCamera), H_MSG_OK);
  EXPECT_EQ(kyvOpenDevices(), 2);
  EXPECT_EQ(hacq::moduleSlots().openCount(), 2);
  EXPECT_EQ(acq::closeDevice(&module, first), H_MSG_OK);
  EXPECT_EQ(acq::closeDevice(&module, second), H_MSG_OK);
  EXPECT_EQ(kyvOpenDevices(), 0);
  EXPECT_EQ(hacq::moduleSlots().openCount(), 0);
}

TEST_F(OpenThreads, TheSameThreadAskingAgainGetsItsSlotBack) {
  acq::Instance* other = requestOnAnotherThread();
  acq::Instance* first = acq::requestInstance(&module);
  acq::Instance* again = acq::requestInstance(&module);
  EXPECT_EQ(slotOf(other), 0);
  EXPECT_EQ(slotOf(first), 1);
  EXPECT_EQ(slotOf(again), 1);
  acq::releaseInstance(first);
  acq::releaseInstance(again);
  acq::releaseInstance(other);
}

TEST_F(OpenThreads, AnOpenGivesUpTheHoldWhateverItsOutcome) {
  acq::Instance* failed = acq::requestInstance(&module);
  EXPECT_EQ(acq::openInstance(&module, failed, {acq::stringValue("device_type=4")}),
            H_ERR_FG_BAD_VALUE);
  acq::releaseInstance(failed);
  acq::Instance* next = requestOnAnotherThread();
  EXPECT_EQ(slotOf(next), 0) << "a failed open leaves its slot free for every thread";

  ASSERT_EQ(acq::openInstance(&module, next, kUsbCamera), H_MSG_OK);
  EXPECT_EQ(acq::closeDevice(&module, next), H_MSG_OK);
  acq::Instance* reopened = acq::requestInstance(&module);
  EXPECT_EQ(slotOf(reopened), 0) << "a closed slot is free for every thread";
  acq::releaseInstance(reopened);
}

}  // namespace
