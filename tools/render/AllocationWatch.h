#pragma once
// Whether an allocation of the process has failed. The render host installs a new-handler that
// notes the failure and throws std::bad_alloc, as operator new does without one, on whatever thread
// it happens: a plug-in may catch a failed allocation and carry on with less (a setting dropped, a
// chain never built), and a render it played then is not delivered. Allocations that do not pass
// operator new (mapped sample blocks) are the plug-in's to report.

namespace halvo::tools {

class AllocationWatch {
  public:
    // For a program's main, before the work begins.
    static void install() noexcept;
    // Any thread.
    static bool failed() noexcept;
};

} // namespace halvo::tools
