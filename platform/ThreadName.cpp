#include "platform/ThreadName.h"

#include <pthread.h>

#include <algorithm>

namespace platform {

namespace {
// Plain arrays: a thread-local object with a destructor would register it with the C library,
// which then keeps the module that holds this code loaded until the thread ends.
constexpr std::size_t kFullNameLength = 63;
thread_local char fullName[kFullNameLength + 1] = {};
thread_local bool named = false;
} // namespace

void setCurrentThreadName(std::string_view name) {
    const std::size_t kept = std::min(name.size(), kFullNameLength);
    std::copy_n(name.data(), kept, fullName);
    fullName[kept] = '\0';
    named = true;
    const std::string systemName(name.substr(0, kSystemThreadNameLength));
    pthread_setname_np(pthread_self(), systemName.c_str());
}

std::string currentThreadName() {
    if (named)
        return fullName;
    char buffer[kSystemThreadNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

} // namespace platform
