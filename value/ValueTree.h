#pragma once
// A handle to a shared tree node with a type, named properties, ordered children and listeners.
// Listeners belong to the handle, not to the node: a node calls the listeners of every handle
// that refers to it and has at least one listener, on the changing thread, before the change
// returns. No lock anywhere: a tree is used from one thread at a time (the GUI thread).

#include "value/Value.h"
#include "value/ValueVariant.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace halvo {

class ValueTree {
  public:
    class SharedObject; // the node, defined in value/ValueTreeSharedObject.h

    class Listener {
      public:
        virtual ~Listener() = default;
        virtual void valueTreePropertyChanged(ValueTree& tree, const std::string& name);
        virtual void valueTreeChildAdded(ValueTree& parent, ValueTree& child);
        virtual void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index);
        // Never sent by the tree; kept so that the callback slots stay where listeners expect them.
        virtual void valueTreeChildOrderChanged(ValueTree& parent, std::int32_t oldIndex,
                                                std::int32_t newIndex);
        virtual void valueTreeParentChanged(ValueTree& tree);
        // `tree` now refers to another node (copy assignment of a handle with listeners).
        virtual void valueTreeRedirected(ValueTree& tree);
    };

    // An invalid tree.
    ValueTree() noexcept;
    // A new node; throws std::invalid_argument("Type cannot be empty").
    explicit ValueTree(const std::string& type);
    // Same node, no listeners.
    ValueTree(const ValueTree& other) noexcept;
    // Takes the other's node and listeners (and its registration with the node), so a container
    // of handles can grow without losing its listeners.
    ValueTree(ValueTree&& other) noexcept;
    // Keeps this handle's listeners and tells them with valueTreeRedirected.
    ValueTree& operator=(const ValueTree& other) noexcept;
    // Takes the other's node and listeners; nobody is told.
    ValueTree& operator=(ValueTree&& other) noexcept;
    ~ValueTree();

    // Whether both handles refer to the same node (two invalid trees included).
    bool operator==(const ValueTree& other) const noexcept { return node == other.node; }

    bool isValid() const noexcept { return node != nullptr; }
    std::string getType() const;
    // The empty value for an invalid tree or an absent property.
    ValueVariant getProperty(const std::string& name) const;
    // Changes with every change of this node's properties, and no other node ever had it: an equal
    // stamp is the same node with the same properties. 0 for an invalid tree.
    std::uint64_t getPropertyStamp() const noexcept;
    std::int32_t getNumChildren() const;
    // An invalid tree for an index out of range.
    ValueTree getChild(std::int32_t index) const;
    ValueTree getChildWithType(const std::string& type) const;
    // A deep copy with its own values; no handle of the original is registered with it.
    ValueTree createCopy() const;

    // Throws std::invalid_argument("Property name cannot be empty"). An equal value sends nothing.
    void setProperty(const std::string& name, const ValueVariant& newValue);
    void removeProperty(const std::string& name);
    // An index outside 0..getNumChildren() appends. A child that has a parent is moved here.
    // Throws std::invalid_argument("Cannot add a parent as a child") for an ancestor of this node.
    void addChild(const ValueTree& child, std::int32_t index);
    void removeChildAt(std::int32_t index);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // A Value over the named property of this node (the property need not exist yet).
    Value makePropertyValue(const std::string& name);

  private:
    friend class ValueTreeAccess;

    // Marks the redirect broadcasts running on a handle, so that they stop when a listener
    // destroys the handle.
    struct RedirectGuard {
        bool handleGone = false;
        RedirectGuard* outer = nullptr;
    };

    explicit ValueTree(std::shared_ptr<SharedObject> nodeToShare) noexcept;

    std::shared_ptr<SharedObject> node;
    std::set<Listener*> listeners;
    RedirectGuard* redirectGuard = nullptr;
};

} // namespace halvo
