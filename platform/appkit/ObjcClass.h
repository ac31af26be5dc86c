#pragma once
// The part of the Objective-C class runtime the plug-in uses to make a class at load time: a
// class pair is allocated under a unique name, methods are added by selector with their type
// encodings, and registering it makes it findable and instantiable. Names stay taken for the
// life of the process, as in the real runtime. Thread-safe.

#include "platform/appkit/Ref.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform {

class ObjcObject;

class ObjcClass {
  public:
    // A method: receiver and up to two object arguments, an integer answer.
    using Implementation = std::function<std::intptr_t(ObjcObject* self, void* first, void* second)>;

    // objc_allocateClassPair: null when the name is taken (or the superclass unknown).
    static ObjcClass* allocateClassPair(const std::string& superclassName, const std::string& name,
                                        std::size_t extraBytes);
    // objc_registerClassPair.
    static void registerClassPair(ObjcClass* cls);
    // objc_lookUpClass: registered classes only; "NSObject" always exists.
    static ObjcClass* lookUpClass(const std::string& name);
    // class_addMethod: false when the class already has the selector.
    static bool addMethod(ObjcClass* cls, const std::string& selector, Implementation implementation,
                          const std::string& types);
    // class_createInstance: null for a class not yet registered.
    static Ref<ObjcObject> createInstance(ObjcClass* cls);

    const std::string& name() const noexcept { return className; }
    const std::string& superclassName() const noexcept { return superName; }
    bool isRegistered() const noexcept { return registered; }
    // Null when neither the class nor its superclasses have the selector.
    const Implementation* methodFor(const std::string& selector) const;
    // The type encoding, "" when absent.
    std::string typesFor(const std::string& selector) const;

  private:
    ObjcClass(std::string name, std::string superclass)
        : className(std::move(name)), superName(std::move(superclass)) {}

    struct Method {
        Implementation implementation;
        std::string types;
    };
    std::string className;
    std::string superName;
    std::map<std::string, Method> methods;
    bool registered = false;
};

} // namespace platform
