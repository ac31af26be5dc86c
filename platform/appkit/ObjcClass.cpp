#include "platform/appkit/ObjcClass.h"

#include "platform/appkit/ObjcObject.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<ObjcClass>> classes;
};

Registry& registry() {
    // Classes live as long as the module that holds this runtime: the plug-in links its own copy,
    // so unloading the plug-in must free them (the real runtime lives in the host process).
    static Registry shared;
    return shared;
}
} // namespace

ObjcClass* ObjcClass::allocateClassPair(const std::string& superclassName, const std::string& name,
                                        std::size_t) {
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (name.empty() || name == "NSObject" || reg.classes.count(name) != 0)
        return nullptr;
    if (superclassName != "NSObject") {
        const auto super = reg.classes.find(superclassName);
        if (super == reg.classes.end() || !super->second->registered)
            return nullptr;
    }
    auto& slot = reg.classes[name];
    slot.reset(new ObjcClass(name, superclassName));
    return slot.get();
}

void ObjcClass::registerClassPair(ObjcClass* cls) {
    if (cls == nullptr)
        return;
    const std::lock_guard lock(registry().mutex);
    cls->registered = true;
}

ObjcClass* ObjcClass::lookUpClass(const std::string& name) {
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (name == "NSObject") {
        auto& root = reg.classes["NSObject"];
        if (!root) {
            root.reset(new ObjcClass("NSObject", ""));
            root->registered = true;
        }
        return root.get();
    }
    const auto found = reg.classes.find(name);
    return found != reg.classes.end() && found->second->registered ? found->second.get() : nullptr;
}

bool ObjcClass::addMethod(ObjcClass* cls, const std::string& selector, Implementation implementation,
                          const std::string& types) {
    if (cls == nullptr || !implementation)
        return false;
    const std::lock_guard lock(registry().mutex);
    return cls->methods.emplace(selector, Method{std::move(implementation), types}).second;
}

Ref<ObjcObject> ObjcClass::createInstance(ObjcClass* cls) {
    if (cls == nullptr || !cls->isRegistered())
        return {};
    return make<ObjcObject>(cls);
}

const ObjcClass::Implementation* ObjcClass::methodFor(const std::string& selector) const {
    for (const ObjcClass* cls = this; cls != nullptr;) {
        const auto found = cls->methods.find(selector);
        if (found != cls->methods.end())
            return &found->second.implementation;
        if (cls->superName.empty() || cls->superName == "NSObject")
            return nullptr;
        cls = lookUpClass(cls->superName);
    }
    return nullptr;
}

std::string ObjcClass::typesFor(const std::string& selector) const {
    const auto found = methods.find(selector);
    return found == methods.end() ? std::string() : found->second.types;
}

} // namespace platform
