#pragma once

// An object the host owns and outlives the engine with (the editor, the view, the plug-in): the
// instance refers to it and never frees it; a clone refers to the same object.

#include "script/sqrat/ClassType.h"
#include "script/sqrat/InstanceHolder.h"

#include <memory>

namespace Sqrat {

template <class C> class ReferenceHolder final : public InstanceHolder {
  public:
    explicit ReferenceHolder(C* object) noexcept
        : InstanceHolder(object, ClassType<C>::tag()), object_(object) {}

    std::unique_ptr<InstanceHolder> clone() const override {
        return std::make_unique<ReferenceHolder<C>>(object_);
    }

  private:
    C* object_;
};

} // namespace Sqrat
