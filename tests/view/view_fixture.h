// What every test of kyvant view shares: a viewer started per test and
// ended as a person ends it (which must end cleanly, device closed), its
// state awaited with a deadline, and the module's own images of a stream
// to hold the viewer's frames against.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "viewer_client.h"

namespace viewtest {

std::string freshFolder(const std::string& name);
nlohmann::json parsed(const std::string& body);

class ViewTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args = {}, int fileLimit = 0);
  void TearDown() override;

  // The viewer's state once `holds` is true of it, or the last state seen
  // after ten seconds.
  template <typename Predicate>
  nlohmann::json stateOnceItHolds(Predicate holds) {
    nlohmann::json state;
    for (int i = 0; i < 200; ++i) {
      state = parsed(get(viewer, "/api/state").body);
      if (holds(state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return state;
  }

  std::string folder;
  Viewer viewer;
};

// The images of every frame of a stream, through the module in this
// process, each channel's planes one after another.
using Channels = std::vector<std::vector<uint8_t>>;
std::vector<Channels> moduleFrames(const std::string& stream, int frames);

}  // namespace viewtest
