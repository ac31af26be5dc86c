#pragma once
// What ends a run: a one-line reason, printed by main before it exits non-zero.

#include <stdexcept>
#include <string>

namespace halvo::vst3host {

class HostFailure : public std::runtime_error {
  public:
    explicit HostFailure(const std::string& reason) : std::runtime_error(reason) {}
};

} // namespace halvo::vst3host
