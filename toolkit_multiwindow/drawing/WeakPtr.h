#pragma once
// Weak pointer to an object derived from Shared: holds the object's WeakCell, never the object.
// lock() yields a SharedPtr while the object lives and an empty one once its last strong
// reference has gone, even when that happens on another thread at the same moment.
// Taking the first weak reference of an object allocates its cell; lock and drop never allocate.

#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/drawing/WeakCell.h"

#include <utility>

namespace Toolkit {

template <typename T> class WeakPtr {
  public:
    WeakPtr() noexcept = default;
    // Takes a weak reference; the object must be alive (held by the caller).
    explicit WeakPtr(T* object)
        : cell(object != nullptr ? static_cast<Shared*>(object)->takeWeakReference() : nullptr) {}
    explicit WeakPtr(const SharedPtr<T>& object) : WeakPtr(object.get()) {}
    WeakPtr(const WeakPtr& other) noexcept : cell(other.cell) {
        if (cell != nullptr)
            cell->retain();
    }
    WeakPtr(WeakPtr&& other) noexcept : cell(std::exchange(other.cell, nullptr)) {}
    ~WeakPtr() { drop(); }

    WeakPtr& operator=(const WeakPtr& other) noexcept {
        WeakPtr(other).swap(*this);
        return *this;
    }
    WeakPtr& operator=(WeakPtr&& other) noexcept {
        WeakPtr(std::move(other)).swap(*this);
        return *this;
    }

    SharedPtr<T> lock() const noexcept {
        if (cell == nullptr)
            return {};
        // The cell only ever holds the object this pointer was taken on, so the cast is exact.
        return SharedPtr<T>::adopt(static_cast<T*>(cell->lock()));
    }

    void drop() noexcept {
        if (cell != nullptr)
            std::exchange(cell, nullptr)->release();
    }

    bool expired() const noexcept { return cell == nullptr || cell->expired(); }
    void swap(WeakPtr& other) noexcept { std::swap(cell, other.cell); }
    const WeakCell* weakCell() const noexcept { return cell; }

  private:
    WeakCell* cell = nullptr;
};

} // namespace Toolkit
