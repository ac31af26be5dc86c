#pragma once

// An object held through a counted pointer (std::shared_ptr or a host pointer described by
// SharedPtrTraits): the instance keeps one count, a clone another.

#include "script/sqrat/ClassType.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/SharedPtrTraits.h"

#include <memory>
#include <type_traits>

namespace Sqrat {

template <class P> class SharedHolder final : public InstanceHolder {
  public:
    using Traits = SharedPtrTraits<P>;
    using Element = std::remove_cv_t<typename Traits::element_type>;

    explicit SharedHolder(P pointer)
        : InstanceHolder(const_cast<Element*>(Traits::get(pointer)), ClassType<Element>::tag()),
          pointer_(std::move(pointer)) {}

    std::unique_ptr<InstanceHolder> clone() const override {
        return std::make_unique<SharedHolder<P>>(pointer_);
    }
    std::shared_ptr<void> owner() const override { return Traits::owner(pointer_); }

  private:
    P pointer_;
};

} // namespace Sqrat
