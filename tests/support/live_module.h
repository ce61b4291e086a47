// A test fixture for suites that drive the loaded module against cameras
// that acquire on their own threads: the device stand-in's live acquisition
// on, the module loaded as the host loads it, and the host's live blocks and
// images taken once it is loaded, so a suite can hold its end to them. A
// suite sets its cameras' rate, window and events before calling SetUp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"

class LiveModule : public ::testing::Test {
 protected:
  void SetUp() override {
    kyvSetLiveAcquisition(1);
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
    blocksBefore = hsLiveBlocks();
    imagesBefore = hsLiveImages();
  }
  void TearDown() override {
    if (module != nullptr) acq::unloadModule(module);
    module = nullptr;
  }

  acq::Module* module = nullptr;
  int64_t blocksBefore = 0;  // host blocks live once the module was loaded
  int64_t imagesBefore = 0;  // host images likewise
};
