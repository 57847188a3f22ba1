// The global operator new of the model tests, counting allocations while
// `counting_allocations` is set.  In a file of its own so that no call site
// sees through it.
#include <cstdlib>
#include <new>

#include "allocation_counter.h"

namespace intro::testing {

std::atomic<bool> counting_allocations{false};
std::atomic<int> allocations{0};

}  // namespace intro::testing

void* operator new(std::size_t size) {
  if (intro::testing::counting_allocations) ++intro::testing::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
