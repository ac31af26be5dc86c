#pragma once
// The convolution engine's internal failure: one error code (-3 for exhausted memory), thrown deep
// inside and turned back into the code by the engine's operations.

#include <cstdint>
#include <exception>

namespace halvo::dsp {

class QConverror : public std::exception {
  public:
    static constexpr std::int32_t kOutOfMemory = -3;

    explicit QConverror(std::int32_t code) noexcept : code(code) {}

    std::int32_t getCode() const noexcept { return code; }
    const char* what() const noexcept override;

  private:
    std::int32_t code;
};

} // namespace halvo::dsp
