#pragma once

// The standard-container allocator of the engine's objects: every block goes through the shared
// state's allocation functions, so the engine's heap figures include the growable parts of tables,
// arrays, instances and closures, and large blocks can be reused instead of first-touching new pages.

#include "script/SharedState.h"

#include <cstddef>
#include <vector>

namespace halvo::script {

template <typename T> class EngineAllocator {
  public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    // Implicit, so that a container of the engine is made from its shared state.
    EngineAllocator(SharedState& shared) noexcept : shared_(&shared) {}
    template <typename U>
    EngineAllocator(const EngineAllocator<U>& other) noexcept : shared_(other.shared()) {}

    T* allocate(size_t n) { return static_cast<T*>(shared_->allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { shared_->release(p, n * sizeof(T)); }

    SharedState* shared() const noexcept { return shared_; }
    template <typename U> bool operator==(const EngineAllocator<U>& o) const noexcept {
        return shared_ == o.shared();
    }

  private:
    SharedState* shared_;
};

template <typename T> using EngineVector = std::vector<T, EngineAllocator<T>>;

} // namespace halvo::script
