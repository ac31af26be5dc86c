#pragma once
// Root of the AppKit stand-in's object graph, counted as Cocoa counts `id`s.
//
// Reference counting: every object starts with one reference, owned by whoever created it
// (alloc/init). retain() adds one, release() drops one and deletes the object at zero. Code holds
// objects through Ref<T> (Ref.h), which retains on copy and releases on destruction, as ARC does
// for strong references; raw pointers are the unretained (weak, assign) references of Cocoa.
// Superviews retain subviews, windows their content view, the run loop its timers and the
// application nothing. Counts are atomic, but the AppKit objects themselves are main thread only.

#include <atomic>
#include <cstdint>

namespace platform {

class NSObject {
  public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    void retain() const noexcept { count.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept;
    std::int32_t retainCount() const noexcept { return count.load(std::memory_order_relaxed); }

  protected:
    virtual ~NSObject() = default;

  private:
    mutable std::atomic<std::int32_t> count{1};
};

} // namespace platform
