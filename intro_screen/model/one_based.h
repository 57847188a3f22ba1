// A fixed table indexed from 1, as the intro's tables are: t[1] is the
// first entry, t[N] the last.
#pragma once

#include <array>
#include <cstddef>

namespace intro {

template <typename T, std::size_t N>
struct OneBased {
  std::array<T, N> items{};

  constexpr T& operator[](int i) { return items[static_cast<std::size_t>(i - 1)]; }
  constexpr const T& operator[](int i) const { return items[static_cast<std::size_t>(i - 1)]; }
  static constexpr int size() { return static_cast<int>(N); }
};

}  // namespace intro
