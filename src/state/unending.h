// Storage whose destructor the compiler never runs, for what must outlive
// the static destructors at process exit: the module's locks and the slots
// that hold one, which a device thread may still reach then.
#pragma once

#include <type_traits>

namespace hacq {

// Holds a T whose destructor is never run by the compiler. A T with nothing
// to destroy is held plainly, so that not even an empty destructor is
// registered to run at exit or unload.
template <typename T, bool = std::is_trivially_destructible<T>::value>
union Unending {
  constexpr Unending() : value() {}
  T value;
};

template <typename T>
union Unending<T, false> {
  constexpr Unending() : value() {}
  ~Unending() {}
  T value;
};

}  // namespace hacq
