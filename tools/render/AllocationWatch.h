#pragma once
// Whether an allocation of the process has failed. The render host installs a new-handler that
// notes the failure on whatever thread it happens: a plug-in may catch a failed allocation and
// carry on with less (a setting dropped, a chain never built), and a render it played then is not
// delivered. Allocations that do not pass operator new (mapped sample blocks) are the plug-in's to
// report.
//
// Some code cannot fail: a destructor that allocates ends the program if its allocation throws
// (the JSON library's flattens the tree it destroys on a stack of its own). So the watch holds a
// reserve, which the handler gives back at the first failure and lets that allocation be tried
// again; later failures throw std::bad_alloc, as operator new does without a handler. The run
// fails all the same: the failure is noted.

namespace halvo::tools {

class AllocationWatch {
  public:
    // For a program's main, before the work begins. Called again, it takes up a new reserve when
    // the last one was given back.
    static void install() noexcept;
    // Any thread.
    static bool failed() noexcept;
};

} // namespace halvo::tools
