#pragma once
// The polymorphic root of the toolkit's shared images: the destructor is its only virtual
// operation, so the last release can delete any derived object through it.

namespace Toolkit {

class SharedBase {
  public:
    SharedBase() noexcept = default;
    SharedBase(const SharedBase&) noexcept = default;
    SharedBase& operator=(const SharedBase&) noexcept = default;
    virtual ~SharedBase() = default;
};

} // namespace Toolkit
