// Test entry: every test starts from a freshly reset host and device
// library, with the host's echo of messages to standard error off and the
// host's live blocks and images counted.
#include <gtest/gtest.h>

#include "halcon_control.h"
#include "kyvant_control.h"
#include "live_counts.h"

namespace {

int64_t blocksAtStart = 0;
int64_t imagesAtStart = 0;

class ResetStandins : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    kyvReset();
    hsReset();
    hsSetEcho(0);
    blocksAtStart = hsLiveBlocks();
    imagesAtStart = hsLiveImages();
  }
};

}  // namespace

namespace test_support {

int64_t newLiveBlocks() {
  return hsLiveBlocks() - blocksAtStart;
}

int64_t newLiveImages() {
  return hsLiveImages() - imagesAtStart;
}

}  // namespace test_support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetStandins);
  return RUN_ALL_TESTS();
}
