#pragma once
// Strong pointer to an object derived from Shared. Making one from a non-null pointer and copying
// add a reference; destroying, resetting or overwriting releases the old object. Copies may be
// made and dropped on different threads; one SharedPtr object is used by one thread at a time.

#include "toolkit_multiwindow/drawing/Shared.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Toolkit {

template <typename T> class SharedPtr {
  public:
    SharedPtr() noexcept = default;
    SharedPtr(std::nullptr_t) noexcept {}
    explicit SharedPtr(T* object) noexcept : pointer(object) { retain(); }
    SharedPtr(const SharedPtr& other) noexcept : pointer(other.pointer) { retain(); }
    SharedPtr(SharedPtr&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(const SharedPtr<U>& other) noexcept : pointer(other.get()) {
        retain();
    }

    ~SharedPtr() { releaseHeld(); }

    SharedPtr& operator=(const SharedPtr& other) noexcept {
        SharedPtr(other).swap(*this);
        return *this;
    }
    SharedPtr& operator=(SharedPtr&& other) noexcept {
        SharedPtr(std::move(other)).swap(*this);
        return *this;
    }

    // Takes over a reference already counted (from a weak lock); no new reference is added.
    static SharedPtr adopt(T* object) noexcept {
        SharedPtr result;
        result.pointer = object;
        return result;
    }

    void reset() noexcept { SharedPtr().swap(*this); }
    void reset(T* object) noexcept { SharedPtr(object).swap(*this); }
    void swap(SharedPtr& other) noexcept { std::swap(pointer, other.pointer); }

    T* get() const noexcept { return pointer; }
    T& operator*() const noexcept { return *pointer; }
    T* operator->() const noexcept { return pointer; }
    explicit operator bool() const noexcept { return pointer != nullptr; }

    friend bool operator==(const SharedPtr& a, const SharedPtr& b) noexcept { return a.pointer == b.pointer; }
    friend bool operator==(const SharedPtr& a, std::nullptr_t) noexcept { return a.pointer == nullptr; }

  private:
    void retain() noexcept {
        if (pointer != nullptr)
            static_cast<Shared*>(pointer)->addReference();
    }
    void releaseHeld() noexcept {
        if (pointer != nullptr)
            static_cast<Shared*>(std::exchange(pointer, nullptr))->release();
    }

    T* pointer = nullptr;
};

template <typename T, typename... Args> SharedPtr<T> makeShared(Args&&... args) {
    return SharedPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Toolkit
