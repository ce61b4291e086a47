// Host blocks and images counted from the start of the running test. The
// host stand-in keeps what an earlier test leaked, so a check of the
// absolute count would fail every test after the leaking one; a count from
// the test's own start fails only the test that leaked.
#pragma once

#include <cstdint>

namespace test_support {

// Blocks (HXAlloc, HXAllocMemCheck, HXAllocLocal, HFgGetDefaults) live now
// that were not live when the running test started.
int64_t newLiveBlocks();

// Likewise image buffers.
int64_t newLiveImages();

}  // namespace test_support
