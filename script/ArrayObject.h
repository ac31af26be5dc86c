#pragma once

// A growable array of values.

#include "script/GcObject.h"
#include "script/Value.h"
#include "script/ValueVector.h"

#include <vector>

namespace halvo::script {

class ArrayObject final : public GcObject {
  public:
    explicit ArrayObject(SharedState& shared, uint32_t size = 0);
    ValueVector items;

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    size_t markChildrenFrom(size_t from, size_t max, std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;
};

} // namespace halvo::script
