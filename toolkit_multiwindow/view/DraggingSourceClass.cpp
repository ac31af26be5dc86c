#include "toolkit_multiwindow/view/DraggingSourceClass.h"

#include "platform/appkit/MachTime.h"
#include "platform/appkit/ObjcClass.h"

#include <string>

namespace {

constexpr const char* kClassNamePrefix = "NSDraggingSourceHelper_";
constexpr const char* kOperationMaskSelector = "draggingSession:sourceOperationMaskForDraggingContext:";
constexpr const char* kOperationMaskTypes = "c@:@@";
constexpr std::intptr_t kDragOperationCopy = 1;

} // namespace

void makeDraggingSourceClass(platform::ObjcClass*& out) {
    platform::ObjcClass* cls = nullptr;
    while (cls == nullptr) {
        const std::string name = kClassNamePrefix + std::to_string(platform::mach_absolute_time());
        cls = platform::ObjcClass::allocateClassPair("NSObject", name, 0);
    }
    platform::ObjcClass::addMethod(
        cls, kOperationMaskSelector, [](platform::ObjcObject*, void*, void*) { return kDragOperationCopy; },
        kOperationMaskTypes);
    platform::ObjcClass::registerClassPair(cls);
    out = cls;
}

platform::ObjcClass* draggingSourceClass() {
    // Made at the first drag, not while a host loads the module (a scan that finds no memory
    // there cannot be answered); a first drag that finds none is tried again at the next.
    static platform::ObjcClass* const made = [] {
        platform::ObjcClass* cls = nullptr;
        makeDraggingSourceClass(cls);
        return cls;
    }();
    return made;
}
