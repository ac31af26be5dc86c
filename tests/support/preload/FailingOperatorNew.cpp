// Preloaded into a program (LD_PRELOAD) to make its N-th operator new fail, N from the environment
// (HALVO_FAIL_OPERATOR_NEW_AT; unset or 0 fails none), counted over every thread and the four
// throwing forms. The failure is what an exhausted heap gives: the new-handler is called, and
// without one std::bad_alloc is thrown; a handler that returns gets a second attempt, which
// succeeds. Every other call goes on to the next definition (the C++ library's or the sanitizer's),
// and so do the releases. With HALVO_FAIL_OPERATOR_NEW_REPORT naming a file, the number of calls
// counted is written there as the program ends, so a test can tell a run that never reached N.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<unsigned long> calls{0};

unsigned long failingCall() {
    static const unsigned long n = [] {
        const char* text = std::getenv("HALVO_FAIL_OPERATOR_NEW_AT");
        return text != nullptr ? std::strtoul(text, nullptr, 10) : 0ul;
    }();
    return n;
}

using Allocate = void* (*)(std::size_t);
using AllocateAligned = void* (*)(std::size_t, std::align_val_t);

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// True once, for the call that must fail as the heap would.
bool failsNow() {
    const unsigned long call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    return call == failingCall();
}

template <typename Attempt> void* allocate(Attempt&& attempt) {
    if (failsNow()) {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
    return attempt();
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("HALVO_FAIL_OPERATOR_NEW_REPORT");
    if (path == nullptr)
        return;
    char digits[24];
    int length = 0;
    unsigned long value = calls.load();
    do {
        digits[sizeof digits - 1 - static_cast<std::size_t>(length++)] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static_cast<void>(::write(fd, digits + sizeof digits - static_cast<std::size_t>(length),
                                  static_cast<std::size_t>(length)));
        ::close(fd);
    }
}

} // namespace

void* operator new(std::size_t size) {
    static const auto forward = next<Allocate>("_Znwm");
    return allocate([&] { return forward(size); });
}

void* operator new[](std::size_t size) {
    static const auto forward = next<Allocate>("_Znam");
    return allocate([&] { return forward(size); });
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    static const auto forward = next<AllocateAligned>("_ZnwmSt11align_val_t");
    return allocate([&] { return forward(size, alignment); });
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    static const auto forward = next<AllocateAligned>("_ZnamSt11align_val_t");
    return allocate([&] { return forward(size, alignment); });
}
