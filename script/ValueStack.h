#pragma once

// A thread's value stack. Its storage is reserved once at the largest size a thread may use and
// never moves, so the interpreter keeps plain pointers into it across calls; the cells are
// constructed (and their pages touched) only as the stack grows.

#include "script/Value.h"

#include <cstddef>

namespace halvo::script {

class ValueStack {
  public:
    explicit ValueStack(size_t capacity);
    ~ValueStack();
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    // Constructs cells up to n (never beyond the capacity); false when n is too large.
    bool grow(size_t n) noexcept;
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    Value* data() noexcept { return cells_; }
    Value& operator[](size_t i) noexcept { return cells_[i]; }
    const Value& operator[](size_t i) const noexcept { return cells_[i]; }
    Value* begin() noexcept { return cells_; }
    Value* end() noexcept { return cells_ + size_; }

  private:
    Value* cells_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t mappedBytes_ = 0;
};

} // namespace halvo::script
