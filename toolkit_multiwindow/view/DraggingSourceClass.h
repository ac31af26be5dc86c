#pragma once
// The drag source of drags out of the editor: an NSObject subclass registered with the class
// runtime once per load of the plug-in, at its first drag, under a name that differs from load to
// load ("NSDraggingSourceHelper_" and the load time), answering copy for every context.

namespace platform {
class ObjcClass;
}

// Builds and registers a new drag-source class; retries while the name is taken.
void makeDraggingSourceClass(platform::ObjcClass*& out);
// The class of this load of the plug-in, made at the first call.
platform::ObjcClass* draggingSourceClass();
