#pragma once
// The module's lifetime, one state machine for every thread a host calls it on. Hosts enter the
// module (ModuleEntry) several times and from several threads (a scan on a worker while the main
// thread closes a project), make and release instances, exit once per entry and may unload it. What
// the module makes once for all instances (pools, caches, the log session: ModuleResources,
// ModuleObject) lives until the exit that leaves no entry and no instance; that exit ends it all
// on its own thread.
//
// While that end runs, an entry or a new instance on another thread waits, and then finds
// everything made afresh: nothing of a new round can be ended by an exit already under way. An
// instance still alive at the last exit keeps everything working, and nothing is ended then.
//
// A process may also exit (exit()) with instances alive: static destructors then run while the
// threads of those instances go on. Such threads read only what their instance owns and
// process-wide objects held by constant-initialised pointers, which the process's exit never frees;
// none reads a static with a destructor. Pools held by a ModuleObject are joined by its destructor.
//
// Any thread. enter and instanceMade wait for an end under way; exit waits for its own end;
// instanceGone never waits.

namespace platform {

class ModuleLifetime {
  public:
    // One entry of a host. The first entry of a round (none counted) runs firstEntry(argument) and
    // answers its result; later ones answer true. A first entry that fails (false or an
    // exception) is not counted.
    static bool enter(bool (*firstEntry)(void*), void* argument);
    // One exit, paired with an entry; false without one. The last exit ends the module's objects
    // (ModuleResources::endAll) when no instance is left, then runs lastExit and answers its result.
    static bool exit(bool (*lastExit)());

    // An instance's construction, before it takes anything of the module, and its destruction.
    static void instanceMade();
    static void instanceGone() noexcept;
    static int instanceCount() noexcept;

    // Entries and instances now waiting for an end under way (a test observes the window with it).
    static int waitingCount() noexcept;

    // Counts its owner as an instance from construction to destruction; declared first among the
    // owner's members, so that it is counted before it takes anything of the module.
    class Instance {
      public:
        Instance() { instanceMade(); }
        ~Instance() { instanceGone(); }
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;
    };
};

} // namespace platform
