#include "platform/ThreadName.h"

#include <pthread.h>

namespace platform {

namespace {
thread_local std::string fullName;
thread_local bool named = false;
} // namespace

void setCurrentThreadName(std::string_view name) {
    fullName.assign(name);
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
