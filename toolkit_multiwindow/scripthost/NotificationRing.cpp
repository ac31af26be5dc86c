#include "toolkit_multiwindow/scripthost/NotificationRing.h"

#include "toolkit_multiwindow/PluginObserver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Toolkit {

NotificationRing::NotificationRing(std::uint32_t parameterCount) {
    setParameterCount(parameterCount);
}

std::optional<std::int32_t> NotificationRing::wordFor(int code, const void* data) noexcept {
    if (code != ParameterEditChanged && code != ParameterValueChanged && code != ScriptNotification)
        return std::nullopt;
    if (data == nullptr)
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return makeWord(code, value);
}

bool NotificationRing::push(std::int32_t word, Sender sender) noexcept {
    if (ring.tryEnqueue(word))
        return true;
    overflowed.store(true, std::memory_order_release);
    if (sender == Sender::GuiThread) {
        std::fputs(kQueueFullMessage, stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    return false;
}

void NotificationRing::setParameterCount(std::uint32_t count) {
    drained.assign(kCapacity + count, 0);
    parameters = count;
}

std::span<const std::int32_t> NotificationRing::drain() noexcept {
    std::size_t count = 0;
    // Taken before popping: a push lost from here on raises the flag again for the next drain.
    if (overflowed.exchange(false, std::memory_order_acq_rel))
        for (std::uint32_t index = 0; index < parameters; ++index)
            drained[count++] = makeWord(ParameterValueChanged, index);
    std::int32_t word = 0;
    for (std::size_t popped = 0; popped < kCapacity && ring.tryDequeue(word); ++popped)
        drained[count++] = word;
    const auto begin = drained.begin();
    std::sort(begin, begin + static_cast<std::ptrdiff_t>(count));
    const auto end = std::unique(begin, begin + static_cast<std::ptrdiff_t>(count));
    return {drained.data(), static_cast<std::size_t>(end - begin)};
}

} // namespace Toolkit
