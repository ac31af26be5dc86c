#pragma once

// Lets the binding layer hold bitmaps and SVG images through the toolkit's intrusive pointer. The
// count lives in the object itself, so any instance whose object is counted can hand out another
// strong pointer to it.

#include "script/sqrat/SharedPtrTraits.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <memory>

namespace Sqrat {

template <class T> struct SharedPtrTraits<Toolkit::SharedPtr<T>> {
    using element_type = T;
    static T* get(const Toolkit::SharedPtr<T>& p) noexcept { return p.get(); }
    // The deleter's copy keeps one count until the last owner goes.
    static std::shared_ptr<void> owner(const Toolkit::SharedPtr<T>& p) {
        if (!p)
            return {};
        return std::shared_ptr<void>(p.get(), [keep = p](void*) {});
    }
    static Toolkit::SharedPtr<T> fromObject(T* object, const std::shared_ptr<void>& owner) {
        return owner ? Toolkit::SharedPtr<T>(object) : Toolkit::SharedPtr<T>();
    }
};

} // namespace Sqrat
