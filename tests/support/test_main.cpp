// Test entry: every test starts from a freshly reset host and device
// library, with the host's echo of messages to standard error off.
#include <gtest/gtest.h>

#include "halcon_control.h"
#include "kyvant_control.h"

namespace {

class ResetStandins : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    kyvReset();
    hsReset();
    hsSetEcho(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetStandins);
  return RUN_ALL_TESTS();
}
