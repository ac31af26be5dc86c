#include "value/ValueTreeSharedObject.h"

#include "value/SimpleValueSource.h"

#include <atomic>
#include <utility>

namespace halvo {

namespace {

// Shared by every node of every tree in the process, so that no two nodes ever hold one stamp.
std::atomic<std::uint64_t> lastStamp{0};

std::uint64_t nextStamp() noexcept {
    return lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

ValueTree::SharedObject::SharedObject(std::string nodeType)
    : type(std::move(nodeType)), propertyStamp(nextStamp()) {}

void ValueTree::SharedObject::restamp() noexcept {
    propertyStamp = nextStamp();
}

bool ValueTree::SharedObject::isSelfOrAncestor(const SharedObject* candidate) const {
    if (candidate == this)
        return true;
    for (auto ancestor = parent.lock(); ancestor; ancestor = ancestor->parent.lock())
        if (ancestor.get() == candidate)
            return true;
    return false;
}

std::int32_t ValueTree::SharedObject::indexOf(const SharedObject* child) const {
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::shared_ptr<ValueTree::SharedObject> ValueTree::SharedObject::deepCopy() const {
    auto copy = std::make_shared<SharedObject>(type);
    for (const auto& [name, value] : properties)
        copy->properties.try_emplace(name, std::make_shared<SimpleValueSource>(value.getValue()));
    copy->children.reserve(children.size());
    for (const auto& child : children) {
        auto childCopy = child->deepCopy();
        childCopy->parent = copy;
        copy->children.push_back(std::move(childCopy));
    }
    return copy;
}

void ValueTree::SharedObject::storeProperty(const std::string& name, const ValueVariant& value) {
    properties.try_emplace(name).first->second.setValue(value);
    restamp();
}

void ValueTree::SharedObject::replaceHandle(ValueTree* from, ValueTree* to) noexcept {
    auto entry = handles.extract(from);
    if (entry.empty())
        return;
    entry.value() = to;
    handles.insert(std::move(entry));
}

} // namespace halvo
