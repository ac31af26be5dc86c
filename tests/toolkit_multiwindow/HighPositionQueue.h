#pragma once
// A BoundedMpmcQueue whose positions start at a chosen value, so that the 32-bit and 64-bit
// boundaries are reached without billions of operations.

#include "toolkit_multiwindow/BoundedMpmcQueue.h"

#include <cstddef>
#include <cstdint>

namespace halvo::test {

template <typename T> class HighPositionQueue : public BoundedMpmcQueue<T> {
  public:
    HighPositionQueue(std::size_t capacity, std::uint64_t firstPosition) : BoundedMpmcQueue<T>(capacity) {
        this->startPositionsAt(firstPosition);
    }
};

} // namespace halvo::test
