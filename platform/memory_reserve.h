// A block of memory held back for the moment memory runs out.
//
// Under an address-space limit (ulimit -v, prlimit --as, systemd's
// LimitAS=) the allocation that fails may leave the C++ runtime no room to
// throw std::bad_alloc: the throw itself then ends the program through
// std::terminate ("terminate called without an active exception"), and
// its own out-of-memory path never runs.  A MemoryReserve holds a block
// back and installs a new-handler for as long as it lives: the first
// allocation that fails gives the block back and throws std::bad_alloc,
// which then has the room to be thrown and caught.
//
// The block and the handler belong to the process: one reserve at a time,
// made first thing in main.
#pragma once

#include <cstddef>

namespace platform {

// Room enough to throw and catch, and to say what happened.
inline constexpr std::size_t kMemoryReserveBytes = 64 * 1024;

class MemoryReserve {
 public:
  explicit MemoryReserve(std::size_t bytes = kMemoryReserveBytes);
  ~MemoryReserve();

  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  // False when not even the reserve could be had: the program cannot run.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace platform
