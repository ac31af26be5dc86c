#pragma once
// Stand-in for the component framework's root interface. Ours asks by C++ type (dynamic_cast)
// where the real one asks by interface id; the shape of the calls stays the same.

#include <cstdint>

using ACFRESULT = std::int32_t;
using acfUInt32 = std::uint32_t;
using acfUInt64 = std::uint64_t;

inline constexpr ACFRESULT ACF_OK = 0;
inline constexpr ACFRESULT ACF_FALSE = 1;
inline constexpr ACFRESULT ACF_E_NOTIMPL = static_cast<ACFRESULT>(0x80004001u);
inline constexpr ACFRESULT ACF_E_POINTER = static_cast<ACFRESULT>(0x80004003u);
inline constexpr ACFRESULT ACF_E_UNEXPECTED = static_cast<ACFRESULT>(0x8000FFFFu);

struct acfUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
using acfCLSID = acfUID;
using acfIID = acfUID;

class IACFUnknown {
  public:
    virtual ~IACFUnknown() = default;

    template <typename Interface> Interface* QueryAs() { return dynamic_cast<Interface*>(this); }
};
