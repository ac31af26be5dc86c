#include "support/ThreadCreationLimit.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace halvo::test {

void limitToOneMoreThread() {
    // Threads started with default attributes (all std::threads) get this stack size.
    constexpr std::size_t kStack = std::size_t{1} << 30;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStack);
    const bool stackSet = pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    if (!stackSet)
        std::_Exit(10);

    // Room for one stack and half another on top of what is mapped now.
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + kStack + kStack / 2;
    const rlimit addressSpace{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &addressSpace) != 0)
        std::_Exit(11);
}

} // namespace halvo::test
