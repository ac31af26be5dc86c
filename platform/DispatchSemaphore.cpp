#include "platform/DispatchSemaphore.h"

#include <cerrno>
#include <new>
#include <semaphore.h>

struct dispatch_semaphore_s {
    sem_t sem;
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0)
        return nullptr;
    auto* semaphore = new (std::nothrow) dispatch_semaphore_s;
    if (semaphore == nullptr)
        return nullptr;
    if (sem_init(&semaphore->sem, 0, static_cast<unsigned>(value)) != 0) {
        delete semaphore;
        return nullptr;
    }
    return semaphore;
}

long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) noexcept {
    if (timeout == DISPATCH_TIME_NOW) {
        while (sem_trywait(&semaphore->sem) != 0) {
            if (errno != EINTR)
                return -1;
        }
        return 0;
    }
    // Only the unbounded wait is used; a signal handler interrupting it must not count as a unit.
    while (sem_wait(&semaphore->sem) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

long dispatch_semaphore_signal(dispatch_semaphore_t semaphore) noexcept {
    int before = 0;
    sem_getvalue(&semaphore->sem, &before);
    sem_post(&semaphore->sem);
    return before <= 0 ? 1 : 0;
}

void dispatch_release(dispatch_semaphore_t semaphore) {
    if (semaphore == nullptr)
        return;
    sem_destroy(&semaphore->sem);
    delete semaphore;
}
