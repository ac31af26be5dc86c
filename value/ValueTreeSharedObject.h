#pragma once
// The node behind ValueTree handles. Internal to the value folder: only ValueTree and the
// serialiser's ValueTreeAccess reach into it.

#include "value/Value.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace halvo {

class ValueTree::SharedObject : public std::enable_shared_from_this<ValueTree::SharedObject> {
  public:
    // No check of the type here: stored trees may carry an empty one.
    explicit SharedObject(std::string nodeType);
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Calls `callback(listener)` for each listener of each registered handle, in ascending
    // pointer order. A handle that leaves the node during the broadcast (destroyed, moved,
    // re-pointed, last listener removed) and a listener removed from its handle are skipped.
    template <typename Callback> void broadcast(Callback&& callback);

    // Whether `candidate` is this node or one of its ancestors.
    bool isSelfOrAncestor(const SharedObject* candidate) const;
    // Position of `child` in `children`, or -1.
    std::int32_t indexOf(const SharedObject* child) const;
    std::shared_ptr<SharedObject> deepCopy() const;
    // Creates the property if needed and stores the value without telling anyone.
    void storeProperty(const std::string& name, const ValueVariant& value);
    // Marks a change of the properties (see ValueTree::getPropertyStamp).
    void restamp() noexcept;

    // Swaps a registered handle for its moved-to successor without allocating.
    void replaceHandle(ValueTree* from, ValueTree* to) noexcept;

    std::string type;
    std::map<std::string, Value> properties;
    std::uint64_t propertyStamp;
    std::vector<std::shared_ptr<SharedObject>> children;
    // Handles that refer to this node and have at least one listener.
    std::set<ValueTree*> handles;
    // Weak: a child held by another handle may outlive its parent.
    std::weak_ptr<SharedObject> parent;
};

template <typename Callback> void ValueTree::SharedObject::broadcast(Callback&& callback) {
    const auto keepAlive = shared_from_this();
    const auto snapshot = handles;
    for (ValueTree* handle : snapshot) {
        if (!handles.contains(handle))
            continue;
        const auto handleListeners = handle->listeners;
        for (Listener* listener : handleListeners) {
            // The registration is asked first: only a handle still registered may be touched.
            if (!handles.contains(handle) || !handle->listeners.contains(listener))
                continue;
            callback(*listener);
        }
    }
}

} // namespace halvo
