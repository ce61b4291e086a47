// An instance opened through the module's own FGOpen on a simulated USB
// camera, with set and get as the host calls them. The device's handle is
// read from the instance's context so the device stand-in can be asked
// what the module handed it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "host_values.h"
#include "kyvant_control.h"
#include "state/device_context.h"

namespace params_test {

using test_support::intValue;
using test_support::realValue;
using test_support::textValue;

// What a get left in the host's array. Every record starts out with a tag
// no answer uses, so an unwritten record shows.
constexpr int32_t kUnwrittenTag = -1;
constexpr int32_t kUnsetCount = -5;

struct Got {
  Herror result = 0;
  int32_t count = kUnsetCount;
  std::vector<HostValue> values;
};

class OpenDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    record = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
    instance = openInstance();
    ASSERT_NE(instance, nullptr);
    handle = hacq::contextOf(instance)->handle;
  }
  void TearDown() override {
    for (auto& opened : instances) hacq::FGClose(nullptr, opened.get());
  }

  InstanceRecord* openInstance() {
    auto opened = std::make_unique<InstanceRecord>();
    opened->generic = &generic;
    opened->numGeneric = 1;
    if (hacq::FGOpenRequest(nullptr, opened.get()) == nullptr) return nullptr;
    if (hacq::FGOpen(nullptr, opened.get()) != H_MSG_OK) return nullptr;
    instances.push_back(std::move(opened));
    return instances.back().get();
  }

  Herror set(const char* name, HostValue value) { return set(instance, name, value); }
  Herror set(InstanceRecord* on, const char* name, HostValue value) {
    return hacq::FGSetParam(nullptr, on, name, &value, 1);
  }
  Got get(const char* name) { return get(instance, name); }
  Got get(InstanceRecord* on, const char* name) {
    Got got;
    // Room for the largest answer and more, so writing past it shows too.
    got.values.assign(64, HostValue{});
    for (HostValue& v : got.values) v.type = kUnwrittenTag;
    got.result = hacq::FGGetParam(nullptr, on, name, got.values.data(), &got.count);
    return got;
  }
  KyvDeviceState state() {
    KyvDeviceState s{};
    EXPECT_NE(kyvGetDeviceState(handle, &s), 0);
    return s;
  }

  HostValue generic = textValue("device_type=2");
  std::unique_ptr<ClassRecord> record;
  std::vector<std::unique_ptr<InstanceRecord>> instances;
  InstanceRecord* instance = nullptr;
  KYVHandle handle = nullptr;
};

// Readable case names for TEST_P rows that carry a `name` member.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
    return row.param.name;
  }
};

}  // namespace params_test
