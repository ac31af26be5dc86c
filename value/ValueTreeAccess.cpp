#include "value/ValueTreeAccess.h"

#include "value/ValueTreeSharedObject.h"

#include <memory>

namespace halvo {

std::map<std::string, ValueVariant> ValueTreeAccess::readProperties(const ValueTree& tree) {
    std::map<std::string, ValueVariant> result;
    if (tree.node)
        for (const auto& [name, value] : tree.node->properties)
            result.emplace(name, value.getValue());
    return result;
}

ValueTree ValueTreeAccess::makeNode(const std::string& type,
                                    const std::map<std::string, ValueVariant>& properties) {
    auto node = std::make_shared<ValueTree::SharedObject>(type);
    for (const auto& [name, value] : properties)
        node->storeProperty(name, value);
    return ValueTree(std::move(node));
}

void ValueTreeAccess::replaceQuietly(ValueTree& target, const ValueTree& loaded) {
    if (target.node == loaded.node)
        return;
    if (!target.listeners.empty()) {
        if (target.node)
            target.node->handles.erase(&target);
        if (loaded.node)
            loaded.node->handles.insert(&target);
    }
    target.node = loaded.node;
}

} // namespace halvo
