#include "value/ValueTree.h"

#include "value/ValueTreePropertyValueSource.h"
#include "value/ValueTreeSharedObject.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace halvo {

void ValueTree::Listener::valueTreePropertyChanged(ValueTree&, const std::string&) {}
void ValueTree::Listener::valueTreeChildAdded(ValueTree&, ValueTree&) {}
void ValueTree::Listener::valueTreeChildRemoved(ValueTree&, ValueTree&, std::int32_t) {}
void ValueTree::Listener::valueTreeChildOrderChanged(ValueTree&, std::int32_t, std::int32_t) {}
void ValueTree::Listener::valueTreeParentChanged(ValueTree&) {}
void ValueTree::Listener::valueTreeRedirected(ValueTree&) {}

ValueTree::ValueTree() noexcept = default;

ValueTree::ValueTree(const std::string& type) {
    if (type.empty())
        throw std::invalid_argument("Type cannot be empty");
    node = std::make_shared<SharedObject>(type);
}

ValueTree::ValueTree(std::shared_ptr<SharedObject> nodeToShare) noexcept : node(std::move(nodeToShare)) {}

ValueTree::ValueTree(const ValueTree& other) noexcept : node(other.node) {}

ValueTree::ValueTree(ValueTree&& other) noexcept
    : node(std::move(other.node)), listeners(std::move(other.listeners)) {
    other.node.reset();
    other.listeners.clear();
    if (node && !listeners.empty())
        node->replaceHandle(&other, this);
}

ValueTree& ValueTree::operator=(const ValueTree& other) noexcept {
    if (node == other.node)
        return *this;
    if (listeners.empty()) {
        node = other.node;
        return *this;
    }
    auto newNode = other.node;
    if (node)
        node->handles.erase(this);
    if (newNode)
        newNode->handles.insert(this);
    node = std::move(newNode);

    RedirectGuard guard{false, redirectGuard};
    redirectGuard = &guard;
    const auto snapshot = listeners;
    for (Listener* listener : snapshot) {
        if (guard.handleGone)
            return *this; // a listener destroyed this handle; nothing of it may be touched
        if (listeners.contains(listener))
            listener->valueTreeRedirected(*this);
    }
    if (!guard.handleGone)
        redirectGuard = guard.outer;
    return *this;
}

ValueTree& ValueTree::operator=(ValueTree&& other) noexcept {
    if (this == &other)
        return *this;
    if (node && !listeners.empty())
        node->handles.erase(this);
    node = std::move(other.node);
    listeners = std::move(other.listeners);
    other.node.reset();
    other.listeners.clear();
    if (node && !listeners.empty())
        node->replaceHandle(&other, this);
    return *this;
}

ValueTree::~ValueTree() {
    if (node && !listeners.empty())
        node->handles.erase(this);
    for (auto* guard = redirectGuard; guard != nullptr; guard = guard->outer)
        guard->handleGone = true;
}

std::string ValueTree::getType() const {
    return node ? node->type : std::string();
}

ValueVariant ValueTree::getProperty(const std::string& name) const {
    if (!node)
        return {};
    const auto found = node->properties.find(name);
    return found == node->properties.end() ? ValueVariant() : found->second.getValue();
}

std::uint64_t ValueTree::getPropertyStamp() const noexcept {
    return node ? node->propertyStamp : 0;
}

std::int32_t ValueTree::getNumChildren() const {
    return node ? static_cast<std::int32_t>(node->children.size()) : 0;
}

ValueTree ValueTree::getChild(std::int32_t index) const {
    if (!node || index < 0 || index >= getNumChildren())
        return {};
    return ValueTree(node->children[static_cast<std::size_t>(index)]);
}

ValueTree ValueTree::getChildWithType(const std::string& type) const {
    if (!node)
        return {};
    for (const auto& child : node->children)
        if (child->type == type)
            return ValueTree(child);
    return {};
}

ValueTree ValueTree::createCopy() const {
    return node ? ValueTree(node->deepCopy()) : ValueTree();
}

void ValueTree::setProperty(const std::string& name, const ValueVariant& newValue) {
    if (!node)
        return;
    if (name.empty())
        throw std::invalid_argument("Property name cannot be empty");
    // Locals only from here on: a listener may destroy this handle, or the caller's name.
    const auto self = node;
    const std::string changedName = name;
    Value& property = self->properties.try_emplace(changedName).first->second;
    if (property.getValue() == newValue)
        return;
    property.setValue(newValue);
    self->restamp();
    ValueTree changed(self);
    self->broadcast([&](Listener& listener) { listener.valueTreePropertyChanged(changed, changedName); });
}

void ValueTree::removeProperty(const std::string& name) {
    if (!node)
        return;
    const auto self = node;
    const auto found = self->properties.find(name);
    if (found == self->properties.end())
        return;
    const std::string removedName = name;
    self->properties.erase(found);
    self->restamp();
    ValueTree changed(self);
    self->broadcast([&](Listener& listener) { listener.valueTreePropertyChanged(changed, removedName); });
}

void ValueTree::addChild(const ValueTree& child, std::int32_t index) {
    if (!node || !child.node || child.node == node)
        return;
    // Locals only from here on: listeners may destroy this handle or the one given as child.
    const auto self = node;
    const auto childNode = child.node;
    if (self->isSelfOrAncestor(childNode.get()))
        throw std::invalid_argument("Cannot add a parent as a child");

    if (const auto oldParent = childNode->parent.lock()) {
        const auto oldIndex = oldParent->indexOf(childNode.get());
        if (oldIndex >= 0) {
            oldParent->children.erase(oldParent->children.begin() + oldIndex);
            ValueTree parentHandle(oldParent);
            ValueTree childHandle(childNode);
            oldParent->broadcast([&](Listener& listener) {
                listener.valueTreeChildRemoved(parentHandle, childHandle, oldIndex);
            });
        }
        // The listeners of the old parent may have placed the child elsewhere meanwhile; that
        // move stands, so the child never sits in two child lists.
        const auto parentNow = childNode->parent.lock();
        if (parentNow != oldParent || (parentNow && parentNow->indexOf(childNode.get()) >= 0))
            return;
        if (self->isSelfOrAncestor(childNode.get()))
            throw std::invalid_argument("Cannot add a parent as a child");
    }

    const auto count = static_cast<std::int32_t>(self->children.size());
    const auto position = (index >= 0 && index <= count) ? index : count;
    self->children.insert(self->children.begin() + position, childNode);
    childNode->parent = self;

    ValueTree parentHandle(self);
    ValueTree childHandle(childNode);
    self->broadcast([&](Listener& listener) { listener.valueTreeChildAdded(parentHandle, childHandle); });
}

void ValueTree::removeChildAt(std::int32_t index) {
    if (!node || index < 0 || index >= getNumChildren())
        return;
    const auto self = node;
    const auto childNode = self->children[static_cast<std::size_t>(index)];
    self->children.erase(self->children.begin() + index);
    childNode->parent.reset();
    ValueTree parentHandle(self);
    ValueTree childHandle(childNode);
    self->broadcast(
        [&](Listener& listener) { listener.valueTreeChildRemoved(parentHandle, childHandle, index); });
}

void ValueTree::addListener(Listener* listener) {
    if (listener == nullptr)
        return;
    if (listeners.empty() && node)
        node->handles.insert(this);
    listeners.insert(listener);
}

void ValueTree::removeListener(Listener* listener) {
    if (listener == nullptr || listeners.erase(listener) == 0)
        return;
    if (listeners.empty() && node)
        node->handles.erase(this);
}

Value ValueTree::makePropertyValue(const std::string& name) {
    return Value(std::make_shared<ValueTreePropertyValueSource>(*this, name));
}

} // namespace halvo
