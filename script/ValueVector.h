#pragma once

// The element store of an array: one block of values from the shared state's allocation functions.
// Appends double the capacity, and the block is moved with the allocator's reallocate: a value owns
// its reference through its bits alone, so cells are relocated bitwise (no copy, no count traffic),
// and the system can remap a large block instead of copying it and touching fresh pages. Values
// passed in may live in this very store: they are copied before the block can move.

#include "script/Value.h"

#include <cstddef>
#include <new>

namespace halvo::script {

class SharedState;

class ValueVector {
  public:
    explicit ValueVector(SharedState& shared) noexcept : shared_(&shared) {}
    // `n` null values.
    ValueVector(SharedState& shared, size_t n);
    ValueVector(const ValueVector& other);
    ValueVector(ValueVector&& other) noexcept;
    ValueVector& operator=(const ValueVector& other);
    ValueVector& operator=(ValueVector&& other) noexcept;
    ~ValueVector();

    SharedState& shared() const noexcept { return *shared_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }

    Value* data() noexcept { return data_; }
    const Value* data() const noexcept { return data_; }
    Value* begin() noexcept { return data_; }
    Value* end() noexcept { return data_ + size_; }
    const Value* begin() const noexcept { return data_; }
    const Value* end() const noexcept { return data_ + size_; }
    Value& operator[](size_t i) noexcept { return data_[i]; }
    const Value& operator[](size_t i) const noexcept { return data_[i]; }
    Value& back() noexcept { return data_[size_ - 1]; }
    const Value& back() const noexcept { return data_[size_ - 1]; }

    void push_back(const Value& v) {
        if (size_ == capacity_) [[unlikely]]
            return appendGrowing(Value(v));
        new (data_ + size_) Value(v);
        ++size_;
    }
    void push_back(Value&& v) {
        if (size_ == capacity_) [[unlikely]]
            return appendGrowing(std::move(v));
        new (data_ + size_) Value(std::move(v));
        ++size_;
    }
    void pop_back() noexcept;

    // Capacity of exactly `n` when it is larger than now.
    void reserve(size_t n);
    void resize(size_t n, const Value& fill = Value());
    // The contents replaced by `n` copies of `fill`, written once into a block of exactly that size.
    void assign(size_t n, const Value& fill);
    void assign(const Value* first, const Value* last);
    Value* insert(const Value* pos, const Value& v);
    Value* insert(const Value* pos, const Value* first, const Value* last);
    Value* erase(const Value* pos);
    void clear() noexcept;
    void swap(ValueVector& other) noexcept;
    // The cells in reverse order, in place.
    void reverse() noexcept;

  private:
    void touchShifted(size_t from, size_t to) noexcept;
    void appendGrowing(Value&& v);
    size_t grownCapacity(size_t needed) const;
    // Moves the cells to a block of `n` cells (n >= size).
    void reallocate(size_t n);
    void destroyFrom(size_t from) noexcept;
    void releaseBlock() noexcept;

    Value* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    SharedState* shared_;
};

} // namespace halvo::script
