#include "value/ValueSource.h"

namespace halvo {

void Value::ValueSource::notifyListeners() {
    // A listener may drop the last Value that owns this source.
    const auto keepAlive = weak_from_this().lock();
    const auto snapshot = registry;
    for (Value* value : snapshot) {
        if (!registry.contains(value))
            continue;
        value->callListeners();
    }
}

} // namespace halvo
