#pragma once
// Stand-in for the SDK's packet: the bytes one parameter sends to its data-in port.

#include "platform/aax/AAX.h"

#include <array>
#include <cstdint>
#include <cstring>

class AAX_CPacket {
  public:
    static constexpr std::uint32_t kMaxSize = 16;

    explicit AAX_CPacket(AAX_CFieldIndex inFieldIndex) : mID(inFieldIndex) {}

    template <typename T> T* GetPtr() {
        static_assert(sizeof(T) <= kMaxSize, "packet payload too large");
        size = sizeof(T);
        return reinterpret_cast<T*>(bytes.data());
    }
    AAX_CFieldIndex GetID() const { return mID; }
    std::uint32_t GetSize() const { return size; }
    const void* GetData() const { return bytes.data(); }

  private:
    AAX_CFieldIndex mID;
    std::uint32_t size = 0;
    alignas(8) std::array<std::uint8_t, kMaxSize> bytes{};
};
