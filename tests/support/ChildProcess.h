#pragma once
// Runs a program as a user's shell would, for tests of a command-line tool through its real entry:
// the child gets the test's environment with a few entries given or replaced, the given bytes on its standard
// input, and its standard output and error come back whole. Before its exec the child runs `prepare`, which
// may only make system calls (setrlimit, unshare, mount, dup2, ...): it runs in a copy of a process whose
// other threads are gone.

#include <functional>
#include <string>
#include <vector>

namespace halvo::test {

struct ChildRun {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;    // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// arguments[0] is the program's path. Throws std::runtime_error when no child can be started.
ChildRun runChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                  const std::string& input = {}, const std::function<void()>& prepare = {});

} // namespace halvo::test
