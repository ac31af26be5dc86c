#pragma once

// An object the script owns: made by a script constructor, a value result or a clone, and freed
// with the instance.

#include "script/sqrat/ClassType.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/InstanceHolder.h"

#include <memory>
#include <type_traits>

namespace Sqrat {

template <class C> class OwnedHolder final : public InstanceHolder {
  public:
    explicit OwnedHolder(std::unique_ptr<C> object)
        : InstanceHolder(object.get(), ClassType<C>::tag()), object_(std::move(object)) {}

    std::unique_ptr<InstanceHolder> clone() const override {
        if constexpr (std::is_copy_constructible_v<C>) {
            return std::make_unique<OwnedHolder<C>>(std::make_unique<C>(*object_));
        } else {
            throw Exception("This object cannot be copied");
        }
    }

  private:
    std::unique_ptr<C> object_;
};

} // namespace Sqrat
