// Counts the program's allocations while asked to (model_allocation_counter.cpp
// replaces the global operator new).
#pragma once

#include <atomic>

namespace intro::testing {

extern std::atomic<bool> counting_allocations;
extern std::atomic<int> allocations;

}  // namespace intro::testing
