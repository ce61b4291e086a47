// The guard every entry and event runs behind: whatever is thrown inside,
// a standard exception or not, ends the work with its failure answer. A C++
// host or device library may throw any type at all through a callback, and
// a throw that got past the guard would end the host's process.
#include "boundary/guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

constexpr int kFailure = 5302;

// Something no standard exception type is.
struct NotAnException {
  int code;
};

template <typename Thrown>
int guardedThrow(Thrown thrown) {
  return hacq::guarded(kFailure, [&]() -> int { throw thrown; });
}

TEST(Guard, AnyThrownTypeEndsTheWorkWithItsFailureAnswer) {
  EXPECT_EQ(guardedThrow(std::bad_alloc()), kFailure);
  EXPECT_EQ(guardedThrow(std::runtime_error("lock")), kFailure);
  EXPECT_EQ(guardedThrow(NotAnException{7}), kFailure);
  EXPECT_EQ(guardedThrow(42), kFailure);
  EXPECT_EQ(hacq::guarded(kFailure, [] { return 2; }), 2);
}

TEST(Guard, WorkWithoutAnAnswerIsDroppedWhateverIsThrown) {
  int reached = 0;
  hacq::guarded([&] {
    ++reached;
    throw NotAnException{1};
  });
  hacq::guarded([&] {
    ++reached;
    throw std::bad_alloc();
  });
  hacq::guarded([&] { ++reached; });
  EXPECT_EQ(reached, 3);
}

}  // namespace
