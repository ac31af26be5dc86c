#pragma once
// What the module makes once for every instance of the process (worker pools, the log session,
// caches) registers here how to end it. The module's exit ends them all, newest first, so that
// nothing the module made outlives its code: no thread of it still runs, no registry of a shared
// library still refers to it, and nothing it allocated is stranded once it is unloaded. What is
// asked for again afterwards is made again (a host may enter the module again without unloading).
//
// Thread-safe; registering never allocates. endAll runs on the thread of the module's last exit,
// when no instance is left (ModuleLifetime.h says when and what waits), and calls each function
// outside the lock.

namespace platform {

class ModuleResources {
  public:
    using EndFunction = void (*)() noexcept;
    // More than the module has kinds of process-wide objects.
    static constexpr int kCapacity = 32;

    // Asks for end to run at the module's exit; a function already waiting is not added again.
    // False when the list is full: that object then lives as long as the process.
    static bool endAtModuleExit(EndFunction end) noexcept;

    // Runs every waiting function, newest first, and empties the list; the number that ran.
    static int endAll() noexcept;
};

} // namespace platform
