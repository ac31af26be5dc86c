#pragma once

// The binding layer's error: a native that cannot do what a script asked throws it, and the guard
// around every bound call turns it into a script error (ErrorGuard). Function throws it with the
// engine's error text when a script call fails.

#include <string>

namespace Sqrat {

class Exception {
  public:
    explicit Exception(std::string message);

    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
};

} // namespace Sqrat
