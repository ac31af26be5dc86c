#pragma once

// A block of bytes the engine owns, with a type tag, a delegate and a release hook that runs once.

#include "script/GcObject.h"
#include "script/Value.h"

namespace halvo::script {

class UserDataObject final : public GcObject {
  public:
    static UserDataObject* create(SharedState& shared, uint32_t size);
    ~UserDataObject() override;

    void* payload() noexcept { return reinterpret_cast<unsigned char*>(this) + kPayloadOffset; }
    uint32_t size() const noexcept { return size_; }

    void* typeTag = nullptr;
    SQRELEASEHOOK hook = nullptr;
    Value delegate;

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    friend class SharedState;
    UserDataObject(SharedState& shared, uint32_t size) noexcept;
    static constexpr size_t kPayloadOffset = 96; // past the object, 16-byte aligned
    uint32_t size_;
};

} // namespace halvo::script
