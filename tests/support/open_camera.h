// A test fixture for suites that drive the loaded module: the module
// loaded as the host loads it, one simulated USB camera open on it, the
// messages of the open cleared; both released again after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"

class OpenCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
    ASSERT_EQ(acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &instance),
              H_MSG_OK);
    hsClearMessages();
  }
  void TearDown() override {
    if (instance != nullptr) acq::closeDevice(module, instance);
    if (module != nullptr) acq::unloadModule(module);
  }

  acq::Module* module = nullptr;
  acq::Instance* instance = nullptr;
};
