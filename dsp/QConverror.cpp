/*
 * Maps the engine's error codes to fixed messages: -1 wrong state, -2 invalid parameters, -3
 * memory, others generic.
 */
#include "dsp/QConverror.h"

namespace halvo::dsp {

const char* QConverror::what() const noexcept {
    switch (code) {
    case -1:
        return "Convolution engine in the wrong state";
    case -2:
        return "Invalid convolution parameters";
    case -3:
        return "Out of memory in the convolution engine";
    default:
        return "Convolution engine error";
    }
}

} // namespace halvo::dsp
