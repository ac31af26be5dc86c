#pragma once
// A strong reference to an NSObject (see NSObject.h): retains on copy, releases when dropped.

#include <utility>

namespace platform {

template <typename T> class Ref {
  public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes over the creator's reference (alloc/init) without retaining again.
    static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.object = object;
        return ref;
    }
    // Retains an object someone else holds.
    explicit Ref(T* retained) noexcept : object(retained) {
        if (object)
            object->retain();
    }
    Ref(const Ref& other) noexcept : Ref(other.object) {}
    Ref(Ref&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    template <typename U> Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}
    ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    void reset() noexcept {
        if (auto* old = std::exchange(object, nullptr))
            old->release();
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    explicit operator bool() const noexcept { return object != nullptr; }
    bool operator==(const Ref& other) const noexcept { return object == other.object; }

  private:
    T* object = nullptr;
};

// alloc/init: a new object whose only reference is the returned one.
template <typename T, typename... Args> Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace platform
