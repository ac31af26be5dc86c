#pragma once
// The calling thread at a host audio thread's priority (SCHED_FIFO 80) while the scope lives, where
// the system grants it; back at the normal policy after. Benches that pace blocks as a host does run
// them inside one, so that their own worker and build threads cannot take the audio thread's core.

#include <pthread.h>
#include <sched.h>

namespace halvo::bench {

class RealtimeScope {
  public:
    static constexpr int kHostAudioPriority = 80;

    RealtimeScope() {
        sched_param parameters{};
        parameters.sched_priority = kHostAudioPriority;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    }
    ~RealtimeScope() {
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    bool isGranted() const { return granted; }

  private:
    bool granted = false;
};

} // namespace halvo::bench
