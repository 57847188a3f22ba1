#include "platform/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The block held back; null once it was given back (or never had).
std::atomic<void*> reserve_block{nullptr};

[[noreturn]] void GiveBackReserve() {
  std::free(reserve_block.exchange(nullptr));
  // The next failure throws as the runtime does by itself.
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  // Touched, so that the pages are the program's and not a promise.
  std::memset(block, 0, bytes);
  reserve_block.store(block);
  std::set_new_handler(GiveBackReserve);
  held_ = true;
}

MemoryReserve::~MemoryReserve() {
  if (!held_) return;
  std::set_new_handler(nullptr);
  std::free(reserve_block.exchange(nullptr));
}

}  // namespace platform
