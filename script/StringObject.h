#pragma once

// An interned byte string (may hold zero bytes). Equal texts share one object, so string keys
// compare by pointer. The bytes follow the object in the same allocation and end with a zero.

#include "script/GcObject.h"

#include <cstddef>
#include <string_view>

namespace halvo::script {

class StringObject final : public GcObject {
  public:
    static StringObject* create(SharedState& shared, const char* s, uint32_t len, uint32_t hash);
    static uint32_t hashOf(const char* s, uint32_t len) noexcept;
    ~StringObject() override;

    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    uint32_t size() const noexcept { return len_; }
    uint32_t hash() const noexcept { return hash_; }
    std::string_view view() const noexcept { return {data(), len_}; }

    StringObject* chainNext = nullptr; // intern table bucket chain

  private:
    friend class SharedState;
    StringObject(SharedState& shared, uint32_t len, uint32_t hash) noexcept;
    uint32_t len_;
    uint32_t hash_;
};

} // namespace halvo::script
