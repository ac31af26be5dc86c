#include "toolkit_multiwindow/KeyswitchRegistry.h"

namespace Toolkit {

void KeyswitchRegistry::add(std::uint32_t typeId, const char* title, const char* shortTitle,
                            std::uint32_t minKey, std::uint32_t maxKey) {
    keyswitches.push_back(
        {typeId, title != nullptr ? title : "", shortTitle != nullptr ? shortTitle : "", minKey, maxKey});
}

const KeyswitchRegistry::Keyswitch* KeyswitchRegistry::at(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return &keyswitches[static_cast<std::size_t>(index)];
}

int KeyswitchRegistry::typeIdAt(int index) const {
    const Keyswitch* keyswitch = at(index);
    return keyswitch != nullptr ? static_cast<int>(keyswitch->typeId) : -1;
}

const char* KeyswitchRegistry::titleAt(int index) const {
    const Keyswitch* keyswitch = at(index);
    return keyswitch != nullptr ? keyswitch->title.c_str() : nullptr;
}

const char* KeyswitchRegistry::shortTitleAt(int index) const {
    const Keyswitch* keyswitch = at(index);
    return keyswitch != nullptr ? keyswitch->shortTitle.c_str() : nullptr;
}

std::uint32_t KeyswitchRegistry::minKeyAt(int index) const {
    const Keyswitch* keyswitch = at(index);
    return keyswitch != nullptr ? keyswitch->minKey : kNoKey;
}

std::uint32_t KeyswitchRegistry::maxKeyAt(int index) const {
    const Keyswitch* keyswitch = at(index);
    return keyswitch != nullptr ? keyswitch->maxKey : kNoKey;
}

} // namespace Toolkit
