#include "toolkit_multiwindow/view/DraggingSourceClass.h"

#include "platform/appkit/MachTime.h"
#include "platform/appkit/ObjcClass.h"

#include <string>

namespace {

constexpr const char* kClassNamePrefix = "NSDraggingSourceHelper_";
constexpr const char* kOperationMaskSelector = "draggingSession:sourceOperationMaskForDraggingContext:";
constexpr const char* kOperationMaskTypes = "c@:@@";
constexpr std::intptr_t kDragOperationCopy = 1;

platform::ObjcClass* loadedClass = nullptr;

// Runs when the plug-in is loaded, on the loading thread.
const bool initDraggingSourceClass = [] {
    makeDraggingSourceClass(loadedClass);
    return true;
}();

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
    (void)initDraggingSourceClass;
    if (loadedClass == nullptr)
        makeDraggingSourceClass(loadedClass);
    return loadedClass;
}
