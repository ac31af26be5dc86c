#include "platform/audiounit/AudioUnitProperties.h"

void AURenderContextObserverInvoke(AURenderContextObserver observer, const AudioUnitRenderContext* context) {
    if (observer != nullptr && observer->body)
        observer->body(context);
}

void AURenderContextObserverRelease(AURenderContextObserver observer) {
    if (observer != nullptr && observer->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete observer;
}
