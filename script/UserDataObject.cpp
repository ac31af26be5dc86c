#include "script/UserDataObject.h"

#include "script/SharedState.h"

#include <cstring>

namespace halvo::script {

static_assert(sizeof(UserDataObject) <= 96, "payload offset must lie past the object");

UserDataObject::UserDataObject(SharedState& shared, uint32_t size) noexcept
    : GcObject(shared, OT_USERDATA, true), size_(size) {}

UserDataObject* UserDataObject::create(SharedState& shared, uint32_t size) {
    auto* ud = shared.makeSized<UserDataObject>(kPayloadOffset + std::size_t(size), size);
    std::memset(ud->payload(), 0, size);
    return ud;
}

UserDataObject::~UserDataObject() {
    if (hook != nullptr) {
        SQRELEASEHOOK h = hook;
        hook = nullptr;
        h(payload(), static_cast<SQInteger>(size_));
    }
}

void UserDataObject::markChildren(std::vector<GcObject*>& work) noexcept {
    if (delegate.isRefCounted())
        work.push_back(delegate.gc());
}

void UserDataObject::clearChildren() noexcept {
    delegate.reset();
}

} // namespace halvo::script
