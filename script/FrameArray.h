#pragma once

// Call frames of one thread in storage that is reserved once and never moves: the interpreter
// keeps a pointer to the running frame while calls push further frames, and deep recursion costs
// no reallocation. Pages are touched only as the depth grows.

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace halvo::script {

template <typename T> class FrameArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    explicit FrameArray(size_t capacity) : capacity_(capacity) {
        void* p = mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        items_ = static_cast<T*>(p);
    }
    ~FrameArray() { munmap(items_, capacity_ * sizeof(T)); }
    FrameArray(const FrameArray&) = delete;
    FrameArray& operator=(const FrameArray&) = delete;

    // The caller checks size() against capacity() first.
    void push_back(const T& t) noexcept { items_[size_++] = t; }
    // As push_back, for a caller that holds the last item: returns the new last item.
    T* pushAfter(T* last, const T& t) noexcept {
        ++size_;
        return &(last[1] = t);
    }
    void pop_back() noexcept { --size_; }
    T& back() noexcept { return items_[size_ - 1]; }
    const T& back() const noexcept { return items_[size_ - 1]; }
    T& operator[](size_t i) noexcept { return items_[i]; }
    const T& operator[](size_t i) const noexcept { return items_[i]; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept { size_ = 0; }
    T* begin() noexcept { return items_; }
    T* end() noexcept { return items_ + size_; }
    const T* begin() const noexcept { return items_; }
    const T* end() const noexcept { return items_ + size_; }

  private:
    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_;
};

} // namespace halvo::script
