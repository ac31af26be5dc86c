#pragma once

// How the layer holds objects through a counted pointer. std::shared_ptr is built in; a host
// specialises this for its own pointer (an intrusive one, say) with the same four members:
//   element_type                              the pointee class (bound with Class<element_type>)
//   static element_type* get(const P&)        the raw pointer, null for an empty pointer
//   static std::shared_ptr<void> owner(const P&)  something that keeps the object alive while held
//   static P fromObject(element_type*, const std::shared_ptr<void>& owner)
//       a pointer for an object a script passes back; `owner` is empty when the script owns or only
//       refers to the object; an empty result refuses the argument.

#include <memory>

namespace Sqrat {

template <class P> struct SharedPtrTraits;

template <class T> struct SharedPtrTraits<std::shared_ptr<T>> {
    using element_type = T;
    static T* get(const std::shared_ptr<T>& p) noexcept { return p.get(); }
    static std::shared_ptr<void> owner(const std::shared_ptr<T>& p) { return p; }
    static std::shared_ptr<T> fromObject(T* object, const std::shared_ptr<void>& owner) {
        // Without an owner nothing could keep the object alive: refuse.
        return owner ? std::shared_ptr<T>(owner, object) : std::shared_ptr<T>();
    }
};

} // namespace Sqrat
